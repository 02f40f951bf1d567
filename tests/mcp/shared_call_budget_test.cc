// The budget the HTTP sessions share: the whole while it lasts, then each
// session's even share, so one client's sessions cannot leave another none.
#include "mcp/shared_call_budget.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace nurlo::mcp {
namespace {

TEST(SharedCallBudget, ASessionKeepsItsEvenShareOnceTheWholeIsTaken) {
  SharedCallBudget budget({.runningCalls = 4, .heldBytes = 90});
  std::map<std::string, size_t> held;
  struct Step {
    std::string session;
    long bytes;  // negative: given back
    bool allowed;
  };
  const Step steps[] = {
      {"a", 60, true},   // the whole has room
      {"a", 40, false},  // past the whole, and past a's share
      {"b", 40, true},   // past the whole, within b's share of 90 / 2
      {"b", 10, false},  // past that share
      {"c", 31, false},  // past c's share of 90 / 3
      {"c", 30, true},
      {"a", -60, false},
      {"b", 10, true},  // the whole has room again
      {"a", 30, true},  // past the whole again, within a's share of 90 / 3
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.session + " " + std::to_string(step.bytes));
    size_t& own = held[step.session];
    if (step.bytes < 0) {
      budget.releaseBytes(own, static_cast<size_t>(-step.bytes));
      own -= static_cast<size_t>(-step.bytes);
      continue;
    }
    EXPECT_EQ(budget.holdBytes(own, static_cast<size_t>(step.bytes)), step.allowed);
    if (step.allowed) own += static_cast<size_t>(step.bytes);
  }

  // Calls: a session that runs none may always start one, so that what waits
  // in its own queue never waits for nothing.
  for (size_t running = 0; running < 4; ++running) EXPECT_TRUE(budget.startCall(running)) << running;
  EXPECT_FALSE(budget.startCall(4));
  EXPECT_TRUE(budget.startCall(0));   // a second session
  EXPECT_TRUE(budget.startCall(1));   // within its share of 4 / 2
  EXPECT_FALSE(budget.startCall(2));
  for (size_t running = 4; running > 0; --running) budget.endCall(running);
  EXPECT_TRUE(budget.startCall(2));  // the first session's calls have ended
}

}  // namespace
}  // namespace nurlo::mcp
