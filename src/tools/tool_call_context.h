// What travels with one tool call from the gateway down to the tool: the
// calling session, whether a workflow is being replayed, and the call's
// cancellation. Passed explicitly, never kept in globals or thread-locals,
// because a call hops threads.
#pragma once

#include <optional>
#include <stop_token>
#include <string>

namespace nurlo {

struct ToolCallContext {
  // The session the call belongs to; none means the process's current one.
  std::optional<std::string> sessionID;
  // On while a workflow is replayed: the recorder keeps nothing and results
  // keep their record text. Nested calls inherit it.
  bool replaying = false;
  // Requested by the emergency stop; tools look at it in their sleeps and
  // polling waits.
  std::stop_token stop;
};

}  // namespace nurlo
