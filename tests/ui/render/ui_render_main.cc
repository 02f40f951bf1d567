// Renders every screen and surface of the application over the preview
// service to PNG files, for people to look at: in both appearances, with the
// preview's texts and with long ones, the main window at its default and
// minimum size, in any agent status (the screens that look the same in every
// status are drawn when ready is among those given):
//   nurlo_ui_render <folder> [status ...]     (default status: ready)
// Writes <scene>-[<status>-]<light|dark>[-<w>x<h>][-long].png and prints
// each path. Runs on the offscreen platform in the application's setting
// (tests/ui/render/app_setting.h), as the widget tests do.
#include <QApplication>
#include <QDir>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/agent_status.h"
#include "ui/render/app_setting.h"
#include "ui/render/ui_scenes.h"

namespace {

using namespace nurlo;
using namespace nurlo::ui;

bool render(const scenes::Scene& scene, const scenes::Variant& variant, const QString& folder) {
  auto staged = scene.build(variant);
  const QString path = QString("%1/%2-%3.png")
                           .arg(folder, QString::fromStdString(scene.name), variant.suffix(scene.bySize, scene.byStatus));
  if (!staged->subject->grab().save(path)) {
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

  scenes::prepareAppSetting();
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  scenes::finishAppSetting(ColorScheme::light);

  const QString folder = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(folder)) {
    std::fprintf(stderr, "could not make %s\n", argv[1]);
    return 1;
  }
  bool ok = true;
  for (const auto& scene : scenes::all())
    for (const auto& variant : scenes::variantsOf(scene, statuses)) ok = render(scene, variant, folder) && ok;
  return ok ? 0 : 1;
}
