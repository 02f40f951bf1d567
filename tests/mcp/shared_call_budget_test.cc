// The budget the HTTP sessions share: for text, the whole while it lasts,
// then each session's even share; for calls, each client's even share
// however many sessions it opens. One client's sessions cannot leave another none.
#include "mcp/shared_call_budget.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <string>
#include <vector>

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

// The calls at work are shared out among clients, whatever sessions they
// use: a client that has taken every place, however many sessions it opened
// and however often it sends again what was refused, leaves another client
// its first call, and one below its even share a few more; a call whose
// client isn't known takes one only while one is free. A call that steps
// aside gives its place back meanwhile, and one that goes on in another's
// place is counted for its own client.
TEST(SharedCallBudget, OneClientsCallsLeaveAnotherItsShareWhateverItsSessions) {
  SharedCallBudget budget({.runningCalls = 8, .heldBytes = 0});
  enum class Act { start, end, resume, pass };
  struct Step {
    std::string client;  // empty: not known
    Act act;
    bool allowed = true;
    std::string to = {};  // for a pass
  };
  std::vector<Step> steps;
  for (int i = 0; i < 8; ++i) steps.push_back({"a", Act::start});  // a's sessions take every place
  const Step rest[] = {
      {"a", Act::start, false},  // sent again: past the whole and past a's share
      {"b", Act::start},         // b's first call, past the whole
      {"b", Act::start},         // its next, sent as the first's answer reached it, which still counts
      {"b", Act::start, false},  // below its share of 8 / 2, but the one more beyond the whole is taken
      {"", Act::start, false},   // nobody's: only while one is free
      {"a", Act::end}, {"a", Act::end},
      {"a", Act::start, false},  // a at its share still
      {"b", Act::start},         // below its share, within the eighth beyond the whole
      {"c", Act::start},         // a first call of a third client, whatever is taken
      {"b", Act::end},           // one of b's calls steps aside to wait
      {"b", Act::resume},        // and is back, past the bound for a moment
      {"a", Act::pass, true, "c"},  // c's queued call goes on in a's place
      {"a", Act::end}, {"a", Act::end}, {"a", Act::end}, {"a", Act::end}, {"a", Act::end},
      {"", Act::start},          // now some are free
      {"", Act::start}, {"", Act::start},
      {"", Act::start, false},   // and now none
  };
  steps.insert(steps.end(), std::begin(rest), std::end(rest));
  for (const auto& step : steps) {
    SCOPED_TRACE("'" + step.client + "' with " + std::to_string(budget.callsOf(step.client)) + " of " +
                 std::to_string(budget.callsAtWork()));
    switch (step.act) {
      case Act::start:
        EXPECT_EQ(budget.startCall(step.client), step.allowed);
        break;
      case Act::end:
        budget.endCall(step.client);
        break;
      case Act::resume:
        budget.resumeCall(step.client);
        break;
      case Act::pass:
        budget.passCall(step.client, step.to);
        break;
    }
  }
  EXPECT_EQ(budget.callsAtWork(), 8u);
  EXPECT_EQ(budget.callsOf("a"), 0u);
  EXPECT_EQ(budget.callsOf("b"), 3u);
  EXPECT_EQ(budget.callsOf("c"), 2u);
  EXPECT_EQ(budget.callsOf(""), 3u);
  EXPECT_EQ(budget.whyRefused("c"), "this client has 2 of them, less than its even share (4), but the 1 more that "
                                    "clients below their share may take are taken too");
  EXPECT_EQ(budget.whyRefused(""), "whose call this is can't be told, so it takes one only while one of the 8 is free");
}

}  // namespace
}  // namespace nurlo::mcp
