// What the main window costs the processor while it sits still, the agent
// acting: the Live tab shown (its orb animating), another tab shown, the
// window hidden or minimised, and (on the X display DISPLAY names, such as
// an Xvfb's) the window wholly covered by another. Runs the application's
// event loop on the offscreen platform (X for covered) for a number of
// seconds after one of warm-up, and prints the process's processor time over
// that span as a share of one core.
// Usage: live_tab_bench [live|other-tab|hidden|minimised|covered] [seconds]
#include <QApplication>
#include <QScreen>
#include <QEventLoop>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "support/cpu_seconds.h"
#include "support/offscreen_widgets.h"
#include "support/main_queue.h"
#include "ui/design/text_style.h"
#include "ui/mock/mock_agent_service.h"
#include "ui/screens/sidebar_item.h"
#include "ui/widgets/appearance.h"
#include "ui/widgets/deck_window.h"
#include "ui/widgets/qt_design.h"

namespace {

using namespace nurlo;
using namespace nurlo::ui;

// A loop of its own: the application's quit would close the windows.
void runFor(double seconds) {
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(seconds * 1000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
  MainQueue::drain();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "live";
  const double seconds = argc > 2 ? std::max(1.0, std::atof(argv[2])) : 10;
  if (mode != "live" && mode != "other-tab" && mode != "hidden" && mode != "minimised" && mode != "covered") {
    std::fprintf(stderr, "usage: live_tab_bench [live|other-tab|hidden|minimised|covered] [seconds]\n");
    return 2;
  }
  const bool covered = mode == "covered";
  if (covered && !std::getenv("DISPLAY")) {
    std::fprintf(stderr, "live_tab_bench covered needs an X display in DISPLAY (an Xvfb's will do)\n");
    return 2;
  }
  nurlo::bench::choosePlatform(covered ? "xcb" : "offscreen", covered);
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  nurlo::bench::styleAsTheApplication();

  MockAgentService service(kit::AgentStatus::acting);
  SidebarItem selection = mode == "other-tab" ? SidebarItem::activity : SidebarItem::home;
  QWidget host;
  host.setPalette(paletteFor(ColorScheme::dark));
  auto* column = new QVBoxLayout(&host);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(
      new DeckWindow(service, {[&] { return selection; }, [&](SidebarItem item) { selection = item; }}, nullptr, &host));
  host.resize(960, 640);
  host.show();
  if (mode == "hidden") host.hide();
  if (mode == "minimised") host.showMinimized();
  // Shown after the window, so above it where no window manager stacks them.
  QWidget cover;
  if (covered) {
    cover.setGeometry(QGuiApplication::primaryScreen()->geometry());
    cover.show();
    cover.raise();
  }
  runFor(1);  // lays out, draws the first frames, settles

  const double cpuStart = nurlo::bench::processSeconds();
  const auto wallStart = std::chrono::steady_clock::now();
  runFor(seconds);
  const double cpu = nurlo::bench::processSeconds() - cpuStart;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  std::printf("%-10s %6.2f s  cpu %7.3f s  %6.2f %% of a core\n", mode.c_str(), wall, cpu, 100 * cpu / wall);
  return 0;
}
