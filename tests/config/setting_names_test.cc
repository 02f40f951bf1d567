#include "config/setting_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace nurlo {
namespace {

// What is said for a QORVEL_ name no variable has: the variable it only
// looks like a slip of, else the option or key that sets what it names, else
// nothing rather than a guess.
TEST(SettingNames, AnUnreadNameIsPointedToWhatDoesItsJob) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"AUTHKEY", "QORVEL_AUTH_KEY"},
      {"SHEL", "QORVEL_SHELL"},
      {"SHELLL", "QORVEL_SHELL"},
      {"SHELL_ENABLED", "QORVEL_SHELL"},
      {"CONFIRMATION", "QORVEL_CONFIRM"},
      {"EXCLUDE", "QORVEL_EXCLUDE_TOOLS"},
      // Two letters swapped, and a name cut short within its last word.
      {"CONFRIM", "QORVEL_CONFIRM"},
      {"SHLEL", "QORVEL_SHELL"},
      {"SSL_CERT", "QORVEL_SSL_CERTFILE"},
      {"SSL_KEY", "QORVEL_SSL_KEYFILE"},
      {"PORT", R"(--port, or "server"."port" in the configuration file)"},
      {"ALLOW_INSECURE_REMOTE", "--allow-insecure-remote"},
      {"SHELL_ALLOWLIST", R"("policy"."shell_allowlist" in the configuration file)"},
      {"OCR", R"("capabilities"."ocr" in the configuration file)"},
      // Another letter in place of one names something else, as do letters
      // swapped that stand apart; two settings begin alike; a letter or two
      // is the start of too much to be a name cut short.
      {"AUDIT", std::nullopt},
      {"AUDOI", "QORVEL_AUDIO"},
      {"ADUIO", "QORVEL_AUDIO"},
      {"OUDIA", std::nullopt},
      {"SSL", std::nullopt},
      {"SSL_C", std::nullopt},
      {"H", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [setting, instead] : cases) {
    EXPECT_FALSE(SettingNames::isRead(setting)) << setting;
    EXPECT_EQ(SettingNames::insteadOf(setting), instead) << setting;
  }
}

}  // namespace
}  // namespace nurlo
