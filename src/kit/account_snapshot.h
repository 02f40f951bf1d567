// The signed-in local account as the dashboard sees it; no password
// material is part of it.
#pragma once

#include <chrono>
#include <string>

namespace nurlo::kit {

struct AccountSnapshot {
  std::string id;
  std::string displayName;
  std::string email;  // as stored: trimmed and lower-cased
  std::chrono::system_clock::time_point createdAt;

  bool operator==(const AccountSnapshot&) const = default;
};

}  // namespace nurlo::kit
