// Foresees the file tools' own refusals along a replay, before its first
// call: a write over something that exists without overwrite, a copy or
// move onto something that exists, and a copy, move, trash or read of
// something that is not there. Paths are resolved as the tools resolve them.
//
// A place is judged ahead only while nothing replayed before can have
// changed what is there: every earlier call only reads, or is a file call on
// paths apart from it (not the same, neither inside the other). After a call
// whose effects on the disk are unknown nothing further is judged. Each
// refusal foreseen is one the call meets whatever the places not judged hold
// by then, so the replay is bound to stop there or earlier. The tools still
// check for themselves when they run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mcp/types.h"

namespace nurlo::WorkflowFileCheck {

// One call the replay would make, with the arguments it would send.
struct PlannedCall {
  int64_t number = 0;  // the step's number, counted from 1
  std::string tool;
  mcp::Value arguments;
};

// What the files as they are now would make a call refuse.
struct Refusal {
  enum class Kind { exists, missing };

  int64_t number = 0;
  std::string tool;
  Kind kind = Kind::exists;
  std::string argument;  // the argument naming the place: "path", "from" or "to"
  std::string place;     // as the tool would name it
  std::string source;    // for a copy or move onto a place that exists: what it would carry there
};

std::optional<Refusal> firstRefusal(const std::vector<PlannedCall>& calls);

}  // namespace nurlo::WorkflowFileCheck
