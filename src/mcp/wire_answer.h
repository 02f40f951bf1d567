// An answer already written as JSON-RPC text, with the id it answers kept
// beside it: whoever keeps, counts or replaces the text (a batch whose
// answers have passed their bound) answers under that id without ever
// reading it back out of the text, however long it is written.
#pragma once

#include <string>

#include "mcp/types.h"

namespace nurlo::mcp {

struct WireAnswer {
  std::string text;
  Value id;
};

}  // namespace nurlo::mcp
