// The client set-up's one error: a message shown to the user as it is.
#pragma once

#include <string>

namespace nurlo {

struct ConfigError {
  std::string message;
  bool operator==(const ConfigError&) const = default;
};

}  // namespace nurlo
