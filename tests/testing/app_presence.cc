#include "testing/app_presence.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

namespace nurlo::testing {

void markAppRunning(const std::string& home, bool windows) {
  const std::filesystem::path folder = std::filesystem::path(home) / ".nurlo/runtime";
  std::filesystem::create_directories(folder);
  nlohmann::json marker = {{"pid", ::getpid()}, {"role", "app"}};
  if (!windows) marker["windows"] = false;
  std::ofstream(folder / ("server-" + std::to_string(::getpid()))) << marker.dump();
}

}  // namespace nurlo::testing
