// A configuration file and an environment as a person may have written them,
// through the reader every server process starts with and through the
// preference writers that rewrite the file: no input may crash them, the
// settings they give stay within their ranges, and a merged file carries the
// switch it was asked to set.
//
// The input is the file's bytes, then optionally a NUL and the environment,
// one NAME=value a line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/preferences.h"
#include "config/server_config.h"
#include "fuzz_environment.h"
#include "security/app_identity.h"

using namespace nurlo;

namespace {

Environment environmentFrom(std::string_view text) {
  Environment environment;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const size_t equals = line.find('=');
    if (equals != std::string_view::npos) environment[std::string(line.substr(0, equals))] = line.substr(equals + 1);
  }
  return environment;
}

void checkMerging(bool enabled, const char* key, const std::expected<std::string, std::string>& merged) {
  if (!merged) return;
  const nlohmann::json written = nlohmann::json::parse(*merged, nullptr, false);
  fuzzing::require(written.is_object(), "a merged file is not a JSON object");
  fuzzing::require(written["policy"].is_object() && written["policy"][key] == enabled,
                   "a merged file does not carry the switch");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::prepareEnvironment();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string file(input.substr(0, split));
  const Environment environment =
      split == std::string_view::npos ? Environment() : environmentFrom(input.substr(split + 1));

  const ServerConfig config = ServerConfig::parse(file, "/fuzz/config.json", environment);
  const PolicySettings& policy = config.policy;
  fuzzing::require(config.port >= 1 && config.port <= 65535, "a port no socket can have");
  fuzzing::require(policy.confirmationTimeout >= 1 && policy.confirmationTimeout <= 300,
                   "the confirmation time-out is outside 1 to 300 seconds");
  fuzzing::require(policy.captureIdleGap >= 5 && policy.captureIdleGap <= 3600,
                   "the capture gap is outside 5 to 3600 seconds");
  fuzzing::require(policy.maxActionsPerSession >= 0, "a negative action budget");
  for (const auto& key : AppIdentity::defaultProtectedKeys()) {
    fuzzing::require(std::find(policy.protectedApps.begin(), policy.protectedApps.end(), key) !=
                         policy.protectedApps.end(),
                     "a built-in protected application was removed");
  }

  const bool enabled = size % 2 == 0;
  checkMerging(enabled, "auto_accept_cookies", AutoAcceptCookiesPreference::merging(enabled, file));
  checkMerging(!enabled, "compact_read_text", CompactReadTextPreference::merging(!enabled, file));
  return 0;
}
