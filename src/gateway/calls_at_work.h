// The tool calls this process has in the gateway, from their start to their
// audit line: a process ending on a stop signal waits for them, so that what
// they did is on record before it goes.
#pragma once

#include <chrono>

namespace nurlo::CallsAtWork {

// Held by each call for as long as it is in the gateway.
class Entry {
 public:
  Entry();
  ~Entry();
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;
};

// Returns once no call is at work, or after `patience`; whether none is.
bool waitUntilNoneFor(std::chrono::milliseconds patience);

}  // namespace nurlo::CallsAtWork
