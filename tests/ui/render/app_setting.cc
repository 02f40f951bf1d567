/*
 * Puts the process into a fixed graphical setting, so that drawing does not depend on the
 * machine's screens, scaling, time zone or locale. The first half writes a screen description and
 * sets environment variables before Qt starts; the second deletes that file and applies locale and
 * appearance once the application exists.
 */
#include "ui/render/app_setting.h"

#include <QLocale>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "ui/widgets/appearance.h"

namespace nurlo::ui::scenes {

namespace {
// Carries the path from prepareAppSetting(), which writes the file, to finishAppSetting(), which
// deletes it.
std::filesystem::path config;
}  // namespace

void prepareAppSetting() {
  // The offscreen platform reads its screens from a file as it starts.
  config = std::filesystem::temp_directory_path() / ("nurlo-offscreen-" + std::to_string(getpid()) + ".json");
  // The temporary stream closes at the end of this statement, so the file is complete before Qt
  // reads it.
  std::ofstream(config) << "{\"synchronousWindowSystemEvents\": false, \"windowFrameMargins\": false, \"screens\": "
                           "[{\"name\": \"screen\", \"x\": 0, \"y\": 0, \"width\": "
                        << kScreenWidth << ", \"height\": " << kScreenHeight
                        << ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}\n";
  // The last argument, 1, overrides a value inherited from the caller's shell.
  setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config.string()).c_str(), 1);
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  setenv("QT_SCALE_FACTOR", "1", 1);
  setenv("QT_FONT_DPI", "96", 1);
  setenv("TZ", "UTC", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  // Makes the C library take up the new TZ now.
  tzset();
}

void finishAppSetting(ColorScheme scheme) {
  // With an error code, remove() reports a failure instead of throwing; a file left behind does no
  // harm to the run.
  std::error_code ignored;
  std::filesystem::remove(config, ignored);
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  applyAppearance(scheme);
}

}  // namespace nurlo::ui::scenes
