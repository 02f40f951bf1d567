#include "fuzz_environment.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "config/server_config.h"
#include "session/session_manager.h"
#include "tools/tool_catalog.h"

namespace nurlo::fuzzing {

namespace {
std::string& homeFolder() {
  static std::string folder;
  return folder;
}
}  // namespace

void prepareEnvironment() {
  std::string pattern = std::filesystem::temp_directory_path() / "nurlo-fuzz-XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  homeFolder() = pattern;
  ::setenv("HOME", pattern.c_str(), 1);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(homeFolder(), ignored);
  });

  ServerConfig config;
  config.policy.confirmationMode = ConfirmationMode::deny;
  config.policy.maxActionsPerSession = 0;
  for (const auto& name : allToolNames()) {
    if (name != "system_info") config.policy.toolRules[name] = ToolRule::deny;
  }
  setActiveConfig(config);
  SessionManager::shared().start("stdio");
}

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

bool isStrictJson(const std::string& text) { return nlohmann::json::accept(text); }

}  // namespace nurlo::fuzzing
