// What an element action answers: the sentence the client reads (which the
// gateway also reads for its audit), and whether a fallback route ran.
#pragma once

#include <string>

namespace nurlo {

struct ActionOutcome {
  std::string message;
  bool fallbackUsed = false;
  bool operator==(const ActionOutcome&) const = default;
};

}  // namespace nurlo
