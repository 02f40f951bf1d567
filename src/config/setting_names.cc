#include "config/setting_names.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include <fmt/format.h>

namespace nurlo::SettingNames {
namespace {

// QORVEL_HUMAN is read by the pointer's motion, the rest with the
// configuration.
constexpr std::array<std::string_view, 16> kRead = {
    "CONFIG", "EXCLUDE_TOOLS", "AUTH_KEY", "IP_ALLOWLIST", "SSL_CERTFILE", "SSL_KEYFILE",
    "SHELL", "AUDIO", "SCREENSHOTS", "COORDINATE", "CAPTURE", "COMPACT_READ_TEXT",
    "AUTO_ACCEPT_COOKIES", "BACKGROUND", "CONFIRM", "HUMAN",
};

// Read under the product's own prefix, as they are not the server's
// settings: the app's assistant and the simulated desktop.
constexpr std::array<std::string_view, 3> kReadAsNurlo = {"SCENE", "ASSISTANT_ENDPOINT", "ASSISTANT_MODEL"};

// What only the command line, or the file's "server" section, sets.
struct Option {
  std::string_view setting;
  std::string_view option;
  bool inFile;
};
constexpr Option kOptions[] = {
    {"TRANSPORT", "--transport", true},
    {"HOST", "--host", true},
    {"PORT", "--port", true},
    {"ENDPOINT", "--endpoint", true},
    {"ALLOW_INSECURE_REMOTE", "--allow-insecure-remote", false},
};

// What only the file sets, by its section.
struct FileKey {
  std::string_view section;
  std::string_view key;
};
constexpr FileKey kFileKeys[] = {
    {"capabilities", "ocr"},
    {"policy", "allowed_apps"},
    {"policy", "blocked_apps"},
    {"policy", "protected_apps"},
    {"policy", "allowed_paths"},
    {"policy", "protected_paths"},
    {"policy", "max_actions_per_session"},
    {"policy", "confirmation_timeout"},
    {"policy", "shell_allowlist"},
    {"policy", "shell_denylist"},
    {"policy", "capture_idle_gap"},
};

std::string withoutUnderscores(std::string_view text) {
  std::string kept;
  std::ranges::copy_if(text, std::back_inserter(kept), [](char c) { return c != '_'; });
  return kept;
}

// Two neighbouring letters swapped, and nothing else changed.
bool swapsNeighbours(std::string_view written, std::string_view name) {
  if (written.size() != name.size()) return false;
  const auto [atWritten, atName] = std::ranges::mismatch(written, name);
  const size_t at = static_cast<size_t>(atWritten - written.begin());
  if (at + 1 >= written.size()) return false;
  return written[at] == name[at + 1] && written[at + 1] == name[at] && written.substr(at + 2) == name.substr(at + 2);
}

// One letter more or fewer, two neighbours swapped, or the same letters split
// by underscores elsewhere: a slip of the hand. A letter changed for another
// is not, as it more often names something else (AUDIT is not AUDIO).
bool looksMisspelled(std::string_view written, std::string_view name) {
  if (withoutUnderscores(written) == withoutUnderscores(name)) return true;
  if (swapsNeighbours(written, name)) return true;
  if (written.size() + 1 != name.size() && name.size() + 1 != written.size()) return false;
  const std::string_view longer = written.size() > name.size() ? written : name;
  const std::string_view shorter = written.size() > name.size() ? name : written;
  const auto [atShorter, atLonger] = std::ranges::mismatch(shorter, longer);
  const size_t at = static_cast<size_t>(atShorter - shorter.begin());
  return shorter.substr(at) == longer.substr(at + 1);
}

std::string lowercased(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

}  // namespace

std::span<const std::string_view> read() { return kRead; }

bool isRead(std::string_view setting) { return std::ranges::find(kRead, setting) != kRead.end(); }

std::optional<std::string> insteadOf(std::string_view setting) {
  if (std::ranges::find(kReadAsNurlo, setting) != kReadAsNurlo.end()) return fmt::format("NURLO_{}", setting);
  for (const Option& option : kOptions) {
    if (setting != option.setting) continue;
    if (!option.inFile) return std::string(option.option);
    return fmt::format("{}, or \"server\".\"{}\" in the configuration file", option.option, lowercased(setting));
  }
  for (std::string_view name : kRead) {
    if (looksMisspelled(setting, name)) return fmt::format("QORVEL_{}", name);
  }
  const std::string key = lowercased(setting);
  for (const FileKey& file : kFileKeys) {
    if (key == file.key) return fmt::format("\"{}\".\"{}\" in the configuration file", file.section, file.key);
  }
  // More written than a setting's name (SHELL_ENABLED, CONFIRMATION), or
  // its end left off: a word of it (EXCLUDE), or the end of a word whose
  // first three letters or more are there (SSL_CERT). A letter or two is the
  // start of too many words to say which was meant.
  constexpr size_t kLeastOfAWord = 3;
  const size_t lastWord = setting.rfind('_') == std::string_view::npos ? 0 : setting.rfind('_') + 1;
  std::vector<std::string_view> near;
  for (std::string_view name : kRead) {
    const bool more = setting.size() > name.size() && setting.starts_with(name);
    const bool less = name.size() > setting.size() && name.starts_with(setting) &&
                      (name[setting.size()] == '_' || setting.size() - lastWord >= kLeastOfAWord);
    if (more || less) near.push_back(name);
  }
  if (near.size() == 1) return fmt::format("QORVEL_{}", near.front());
  return std::nullopt;
}

}  // namespace nurlo::SettingNames
