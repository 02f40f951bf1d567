// One macOS permission the system uses, with why it is asked for.
#pragma once

#include <optional>
#include <string>

namespace nurlo::kit {

struct SystemPermission {
  enum class State { granted, denied, notRequested };

  std::string id;  // "ax", "screen", "speech" in the live service
  std::string name;
  std::string symbolName;
  bool isRequired = false;
  State state = State::notRequested;
  std::string why;
  std::string allows;
  std::string without;
  std::optional<std::string> settingsURL;

  bool operator==(const SystemPermission&) const = default;
};

}  // namespace nurlo::kit
