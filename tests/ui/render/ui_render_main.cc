// Renders the dashboard's screens over the preview service to PNG files, in
// both appearances and any agent status, for people to look at:
//   nurlo_ui_render <folder> [status ...]     (default status: ready)
// Writes <screen>-<status>-<light|dark>.png and prints each path. Runs on
// the offscreen platform with the widget tests' font, locale and scale.
#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/agent_status.h"
#include "runtime/main_queue.h"
#include "ui/design/text_style.h"
#include "ui/mock/mock_agent_service.h"
#include "ui/widgets/appearance.h"
#include "ui/widgets/deck_activity_screen.h"
#include "ui/widgets/deck_backdrop.h"
#include "ui/widgets/deck_flows_screen.h"
#include "ui/widgets/qt_design.h"

namespace {

using namespace nurlo;
using namespace nurlo::ui;

struct Screen {
  const char* name;
  QSize size;
  std::function<QWidget*(kit::AgentService&, const DeckTheme&)> make;
};

const std::vector<Screen>& screens() {
  static const std::vector<Screen> all = {
      {"activity", {640, 560},
       [](kit::AgentService& service, const DeckTheme& theme) { return new DeckActivityScreen(service, theme); }},
      {"flows", {900, 720},
       [](kit::AgentService& service, const DeckTheme& theme) { return new DeckFlowsScreen(service, theme); }},
  };
  return all;
}

bool render(const Screen& screen, kit::AgentStatus status, ColorScheme scheme, const QString& folder) {
  MockAgentService service(status);
  DeckBackdrop backdrop;
  backdrop.setPalette(paletteFor(scheme));
  auto* layout = new QVBoxLayout(&backdrop);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->addWidget(screen.make(service, DeckTheme(scheme)));
  layout->addStretch(1);
  backdrop.resize(screen.size);
  backdrop.show();
  MainQueue::drain();
  QApplication::processEvents();
  const QString path = QString("%1/%2-%3-%4.png")
                           .arg(folder, screen.name, qstr(kit::toString(status)),
                                scheme == ColorScheme::dark ? "dark" : "light");
  if (!backdrop.grab().save(path)) {
    std::fprintf(stderr, "could not write %s\n", path.toUtf8().constData());
    return false;
  }
  std::printf("%s\n", path.toUtf8().constData());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: nurlo_ui_render <folder> [status ...]\n");
    return 2;
  }
  std::vector<kit::AgentStatus> statuses;
  for (int i = 2; i < argc; ++i) {
    auto status = kit::agentStatusFrom(argv[i]);
    if (!status) {
      std::fprintf(stderr, "unknown status: %s\n", argv[i]);
      return 2;
    }
    statuses.push_back(*status);
  }
  if (statuses.empty()) statuses.push_back(kit::AgentStatus::ready);

  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  setenv("QT_SCALE_FACTOR", "1", 1);
  setenv("QT_FONT_DPI", "96", 1);
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  QApplication::setStyle("Fusion");
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QApplication::setFont(toQFont(FontSpec{TextStyle::body}));

  const QString folder = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(folder)) {
    std::fprintf(stderr, "could not make %s\n", argv[1]);
    return 1;
  }
  bool ok = true;
  for (auto status : statuses)
    for (const Screen& screen : screens())
      for (auto scheme : {ColorScheme::light, ColorScheme::dark}) ok = render(screen, status, scheme, folder) && ok;
  return ok ? 0 : 1;
}
