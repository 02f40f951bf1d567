// The budget the HTTP sessions share: for text, the whole while it lasts,
// then each session's even share; for calls, a bound that holds however many
// sessions there are. One client's sessions cannot leave another none.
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

}

// The calls' bound holds however many sessions there are: a session's first
// call is refused like any other once every place is taken. A session past
// its even share leaves the last eighth to the others, and a call that steps
// aside to wait leaves its place meanwhile.
TEST(SharedCallBudget, TheCallsBoundHoldsWhateverTheNumberOfSessions) {
  SharedCallBudget budget({.runningCalls = 8, .heldBytes = 0});
  std::map<std::string, size_t> working;
  enum class Act { start, end, resume };
  struct Step {
    std::string session;
    Act act;
    bool allowed;
  };
  const Step steps[] = {
      {"a", Act::start, true}, {"a", Act::start, true}, {"a", Act::start, true},
      {"a", Act::start, true}, {"a", Act::start, true}, {"a", Act::start, true},
      {"b", Act::start, true},   // 7 taken
      {"a", Act::start, false},  // past a's share of 8 / 2, into the last eighth
      {"c", Act::start, true},   // within c's share: 8 taken
      {"d", Act::start, false},  // a first call, refused all the same
      {"b", Act::end, true},     // b's call steps aside to wait
      {"d", Act::start, true},   // and d takes its place
      {"b", Act::resume, true},  // back at work, past the bound for a moment
      {"e", Act::start, false},
      {"a", Act::end, true},
      {"a", Act::end, true},
      {"e", Act::start, true},   // 8 at work again
  };
  for (const auto& step : steps) {
    size_t& own = working[step.session];
    SCOPED_TRACE(step.session + " with " + std::to_string(own));
    switch (step.act) {
      case Act::start:
        EXPECT_EQ(budget.startCall(own), step.allowed);
        if (step.allowed) ++own;
        break;
      case Act::end:
        budget.endCall(own--);
        break;
      case Act::resume:
        budget.resumeCall(own++);
        break;
    }
  }
  EXPECT_EQ(budget.callsAtWork(), 8u);
}

}  // namespace
}  // namespace nurlo::mcp
