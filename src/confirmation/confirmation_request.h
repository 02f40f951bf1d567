// One question to the user about one action.
#pragma once

#include <string>

namespace nurlo {

struct ConfirmationRequest {
  std::string id;  // a UUID, unique per request

  bool operator==(const ConfirmationRequest&) const = default;
};

}  // namespace nurlo
