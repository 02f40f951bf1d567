#include "server/connection_table.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace nurlo {
namespace {

using Phase = ConnectionTable::Phase;
constexpr auto kWait = mcp::WaitAllowance::Kind::wait;
constexpr auto kQuestion = mcp::WaitAllowance::Kind::question;
// A connection of this machine whose process is being looked for.
constexpr auto kLooking = ConnectionTable::Origin::looking;
constexpr auto kNothing = ConnectionTable::Unread::nothing;
constexpr auto kBegun = ConnectionTable::Unread::begun;
constexpr auto kQueued = ConnectionTable::Unread::queued;

// A table whose closings are written down by name; a connection silent
// since it opened is idle after `grace`, at once by default.
struct Recorded {
  explicit Recorded(ConnectionTable::Bounds bounds, std::chrono::milliseconds grace = {})
      : table(std::make_shared<ConnectionTable>(withGrace(bounds, grace), [](size_t) {})) {}

  static ConnectionTable::Bounds withGrace(ConnectionTable::Bounds bounds, std::chrono::milliseconds grace) {
    bounds.speakingGrace = grace;
    return bounds;
  }

  std::shared_ptr<ConnectionTable::Entry> admit(const std::string& peer, const std::string& name,
                                                std::optional<std::string> client = std::nullopt,
                                                ConnectionTable::Origin origin = ConnectionTable::Origin::address,
                                                std::function<ConnectionTable::Unread()> unread = {}) {
    // Apart in time, so that which is idlest never depends on the clock's grain.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return table->admit(peer, [this, name] { closed.push_back(name); }, std::move(client), origin, std::move(unread));
  }

  std::shared_ptr<ConnectionTable> table;
  std::vector<std::string> closed;
};

TEST(ConnectionTable, BoundsStayWellBelowTheDescriptorLimit) {
  struct Case {
    uint64_t descriptors;
    size_t connections, perPeer, waitingPerPeer;
  };
  for (const auto& c : {Case{256, 96, 48, 24}, Case{1024, 480, 240, 120}, Case{65536, 2048, 1024, 512},
                        Case{20, 8, 4, 2}}) {
    auto bounds = ConnectionTable::boundsFor(c.descriptors);
    EXPECT_EQ(bounds.connections, c.connections) << c.descriptors;
    EXPECT_EQ(bounds.perPeer, c.perPeer) << c.descriptors;
    EXPECT_EQ(bounds.waitingPerPeer, c.waitingPerPeer) << c.descriptors;
  }
}

TEST(ConnectionTable, AtItsBoundTheIdlestThatAnswersNothingMakesRoom) {
  Recorded recorded({.connections = 3, .perPeer = 3});
  auto used = recorded.admit("10.0.0.1", "used");
  used->setPhase(Phase::waiting);
  auto busy = recorded.admit("10.0.0.2", "busy");
  busy->setPhase(Phase::answering);
  auto silent = recorded.admit("10.0.0.3", "silent");

  // One that never brought a request goes before an older one that did.
  auto fourth = recorded.admit("10.0.0.4", "fourth");
  ASSERT_TRUE(fourth);
  EXPECT_EQ(recorded.closed, std::vector<std::string>{"silent"});
  fourth->setPhase(Phase::answering);
  auto fifth = recorded.admit("10.0.0.5", "fifth");
  ASSERT_TRUE(fifth);
  EXPECT_EQ(recorded.closed, (std::vector<std::string>{"silent", "used"}));
  EXPECT_EQ(recorded.table->open(), 3u);

  // Every one answering: the newcomer gets no place, and nobody is closed.
  fifth->setPhase(Phase::answering);
  EXPECT_FALSE(recorded.admit("10.0.0.6", "sixth"));
  EXPECT_EQ(recorded.closed.size(), 2u);
  // A place frees when a connection closes.
  busy->leave();
  EXPECT_TRUE(recorded.admit("10.0.0.6", "sixth"));
}

// A connection is idle only while closing it loses nothing: not one whose
// request has come (with its connection, before the loop read it) or begun
// to and isn't read whole, whoever's it is, nor one that opened a moment ago
// and may be about to send it, nor one whose act's answer has not all gone
// out. A newcomer is refused rather than close one of those.
TEST(ConnectionTable, OnlyAConnectionWhoseClosingLosesNothingIsIdle) {
  struct Case {
    std::string name;
    std::string peer;
    std::optional<std::string> client;
    ConnectionTable::Origin origin;
    std::optional<Phase> phase;  // none: still opening
    bool unread;
    std::function<void(ConnectionTable::Entry&)> then;
    bool closed;
  };
  const auto address = ConnectionTable::Origin::address;
  auto actedAndWritten = [](size_t unsent) {
    return [unsent](ConnectionTable::Entry& entry) {
      entry.setPhase(Phase::answering);
      entry.answerOwed();
      entry.setUnsent(100);
      entry.setPhase(Phase::waiting);
      entry.setUnsent(unsent);
    };
  };
  const Case cases[] = {
      {"another address's, silent since it opened", "10.0.0.1", std::nullopt, address, std::nullopt, false, nullptr,
       true},
      {"another address's, between requests", "10.0.0.1", std::nullopt, address, Phase::waiting, false, nullptr, true},
      {"a known process's, silent since it opened", "127.0.0.1", "process 10", kLooking, std::nullopt, false,
       nullptr, true},
      {"its process being looked for, silent since it opened", "127.0.0.1", std::nullopt, kLooking, std::nullopt,
       false, nullptr, true},
      {"its process being looked for, its request come but not read", "127.0.0.1", std::nullopt, kLooking,
       std::nullopt, true, nullptr, false},
      {"of this machine but not named, its request come but not read", "127.0.0.1", std::nullopt,
       ConnectionTable::Origin::unnamed, std::nullopt, true, nullptr, false},
      {"opening, its request come but not read", "10.0.0.1", std::nullopt, address, std::nullopt, true, nullptr, false},
      {"a known process's, its request come but not read", "127.0.0.1", "process 10", kLooking, std::nullopt, true,
       nullptr, false},
      {"between requests, its next one come", "10.0.0.1", std::nullopt, address, Phase::waiting, true, nullptr, false},
      {"an act answered, the answer not all taken", "10.0.0.1", std::nullopt, address, Phase::waiting, false,
       actedAndWritten(40), false},
      {"an act answered, the answer all taken", "10.0.0.1", std::nullopt, address, Phase::waiting, false,
       actedAndWritten(0), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorded recorded({.connections = 1, .perPeer = 1});
    const bool unread = c.unread;
    auto held = recorded.admit(c.peer, "held", c.client, c.origin, [unread] { return unread ? kQueued : kNothing; });
    ASSERT_TRUE(held);
    if (c.phase) held->setPhase(*c.phase);
    if (c.then) c.then(*held);
    auto newcomer = recorded.admit("10.0.0.9", "newcomer");
    EXPECT_EQ(static_cast<bool>(newcomer), c.closed);
    EXPECT_EQ(recorded.closed, c.closed ? std::vector<std::string>{"held"} : std::vector<std::string>{});
  }

  // Silent since it opened a moment ago, its client may be about to send
  // its request, whoever it is: one between requests goes first, and it goes
  // only when nothing else may, as it has sent nothing to lose. Past that
  // moment, it is idle.
  for (const std::optional<std::string>& process : {std::optional<std::string>("process 10"), std::optional<std::string>()}) {
    SCOPED_TRACE(process.value_or("its process being looked for"));
    Recorded recorded({.connections = 2, .perPeer = 2}, std::chrono::milliseconds(300));
    auto used = recorded.admit("10.0.0.1", "used");
    used->setPhase(Phase::waiting);
    auto fresh = recorded.admit("127.0.0.1", "fresh", process, kLooking);
    auto first = recorded.admit("10.0.0.9", "first");
    ASSERT_TRUE(first);
    first->setPhase(Phase::answering);
    EXPECT_EQ(recorded.closed, std::vector<std::string>{"used"});
    EXPECT_TRUE(recorded.admit("10.0.0.9", "second"));
    EXPECT_EQ(recorded.closed, (std::vector<std::string>{"used", "fresh"}));
  }
  Recorded recorded({.connections = 2, .perPeer = 2}, std::chrono::milliseconds(200));
  auto used = recorded.admit("10.0.0.1", "used");
  used->setPhase(Phase::waiting);
  auto silent = recorded.admit("10.0.0.2", "silent");
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  used->touch();
  EXPECT_TRUE(recorded.admit("10.0.0.9", "newcomer"));
  EXPECT_EQ(recorded.closed, std::vector<std::string>{"silent"});
}

// Every connection being answered, a newcomer still finds room while the
// A request begun and stopped there, none of the rest come within the
// speaking grace (a client that sends a fragment and falls silent), keeps no
// newcomer out once nothing else can make room, whoever's it is: its process
// still being looked for (the look lags on a busy machine), not found, or
// known. The one stopped longest goes. A request whose bytes wait in the
// socket for the loop to read them, or whose rest comes within the grace,
// is never cut.
TEST(ConnectionTable, ARequestBegunAndStoppedPastTheGraceKeepsNoNewcomerOut) {
  using namespace std::chrono_literals;
  struct Case {
    std::string name;
    // What the look answered for each held connection; none: still looking.
    std::optional<std::vector<std::optional<std::string>>> found;
    ConnectionTable::Unread unread;
    bool atPace;  // more of it comes within the grace
    bool closed;
  };
  using Found = std::vector<std::optional<std::string>>;
  const Case cases[] = {
      {"its process still looked for", std::nullopt, kBegun, false, true},
      {"its process not found", Found{std::nullopt, std::nullopt}, kBegun, false, true},
      {"each a known process's, within its share", Found{"process 10 1", "process 20 1"}, kBegun, false, true},
      {"its process still looked for, its rest coming at a pace", std::nullopt, kBegun, true, false},
      {"its process still looked for, bytes waiting in its socket", std::nullopt, kQueued, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorded recorded({.connections = 2, .perPeer = 2}, 200ms);
    std::vector<std::shared_ptr<ConnectionTable::Entry>> held;
    for (const char* name : {"first", "second"}) {
      held.push_back(recorded.admit("127.0.0.1", name, std::nullopt, kLooking, [&c] { return c.unread; }));
      ASSERT_TRUE(held.back());
    }
    if (c.found) {
      for (size_t i = 0; i < held.size(); ++i) held[i]->identify((*c.found)[i]);
    }
    for (int i = 0; i < 6; ++i) {
      std::this_thread::sleep_for(50ms);
      if (c.atPace) {
        for (auto& entry : held) entry->touch();
      }
    }
    auto newcomer = recorded.admit("127.0.0.1", "newcomer", std::nullopt, kLooking);
    EXPECT_EQ(static_cast<bool>(newcomer), c.closed);
    EXPECT_EQ(recorded.closed, c.closed ? std::vector<std::string>{"first"} : std::vector<std::string>{});
  }
}

// clients that hold most hold more than their even share of the places
// (among the clients holding some and the newcomer's own), however many of
// them hold as much: the connection one of them has been answered on longest
// is closed. A client never makes room from itself, nor from one holding its
// share, a single connection or no more than the newcomer's own client, nor
// a connection whose process isn't known, which may be any newcomer's.
TEST(ConnectionTable, EveryOneAnsweringAClientOverItsShareMakesRoom) {
  struct Step {
    std::string peer;
    std::optional<std::string> client;  // none: its process isn't known
    std::vector<std::string> closedSince;  // by the admission
    bool admitted = true;
  };
  struct Case {
    std::string name;
    ConnectionTable::Bounds bounds;
    std::vector<Step> held;  // admitted and answering first
    std::vector<Step> newcomers;
  };
  const Case cases[] = {
      {"one process holds this machine's every place",
       {.connections = 10, .perPeer = 4},
       {{"127.0.0.1", "process a"}, {"127.0.0.1", "process a"}, {"127.0.0.1", "process a"}, {"127.0.0.1", "process b"}},
       {{"127.0.0.1", std::nullopt, {"held 0"}},          // a holds 3 of 4, its share 4 / 3
        {"127.0.0.1", std::nullopt, {"held 1"}},          // a holds 2, its share 4 / 4
        // Those whose process wasn't found are one client, nobody: past its
        // share, it makes room from its own.
        {"127.0.0.1", std::nullopt, {"newcomer 0"}}}},
      {"two clients tie above their share",
       {.connections = 10, .perPeer = 4},
       {{"127.0.0.1", "process b"}, {"127.0.0.1", "process a"}, {"127.0.0.1", "process a"}, {"127.0.0.1", "process b"}},
       {{"127.0.0.1", std::nullopt, {"held 0"}},   // b's answered longest of the two holding 2, their share 4 / 3
        {"127.0.0.1", std::nullopt, {"held 1"}},   // a holds most now
        {"127.0.0.1", std::nullopt, {"newcomer 0"}}}},  // one each, and nobody two
      {"four clients tie above their share",
       {.connections = 10, .perPeer = 8},
       {{"127.0.0.1", "process a"}, {"127.0.0.1", "process b"}, {"127.0.0.1", "process c"}, {"127.0.0.1", "process d"},
        {"127.0.0.1", "process d"}, {"127.0.0.1", "process c"}, {"127.0.0.1", "process b"}, {"127.0.0.1", "process a"}},
       {{"127.0.0.1", std::nullopt, {"held 0"}}, {"127.0.0.1", std::nullopt, {"held 1"}}}},
      {"the newcomer's own client ties",
       {.connections = 10, .perPeer = 4},
       {{"127.0.0.1", "process a"}, {"127.0.0.1", "process a"}, {"127.0.0.1", "process b"}, {"127.0.0.1", "process b"}},
       {{"127.0.0.1", "process a", {}, false}, {"127.0.0.1", "process c", {"held 0"}}}},
      {"every client holds one",
       {.connections = 10, .perPeer = 3},
       {{"127.0.0.1", "process a"}, {"127.0.0.1", "process b"}, {"127.0.0.1", "process c"}},
       {{"127.0.0.1", "process d", {}, false}, {"127.0.0.1", std::nullopt, {}, false}}},
      {"an address holds its every place",
       {.connections = 10, .perPeer = 3},
       {{"10.0.0.1", std::nullopt}, {"10.0.0.1", std::nullopt}, {"10.0.0.1", std::nullopt}},
       {{"10.0.0.1", std::nullopt, {}, false}}},  // its own newcomer: at its bound
      {"one address holds the server's every place",
       {.connections = 4, .perPeer = 4},
       {{"10.0.0.1", std::nullopt}, {"10.0.0.1", std::nullopt}, {"10.0.0.1", std::nullopt}, {"10.0.0.2", std::nullopt}},
       {{"10.0.0.3", std::nullopt, {"held 0"}}, {"10.0.0.4", std::nullopt, {"held 1"}},
        {"10.0.0.5", std::nullopt, {}, false}}},
      {"the newcomer's own address holds the most",
       {.connections = 8, .perPeer = 8},
       {{"10.0.0.1", std::nullopt}, {"10.0.0.1", std::nullopt}, {"10.0.0.1", std::nullopt}, {"10.0.0.1", std::nullopt},
        {"127.0.0.1", "process a"}, {"127.0.0.1", "process a"}, {"127.0.0.1", "process a"}, {"127.0.0.1", "process b"}},
       {{"10.0.0.1", std::nullopt, {}, false},  // a over its share of 8 / 3, but the newcomer's own hold more
        {"10.0.0.2", std::nullopt, {"held 0"}}}},
      {"connections whose process wasn't found are one client",
       {.connections = 10, .perPeer = 3},
       {{"127.0.0.1", std::nullopt}, {"127.0.0.1", std::nullopt}, {"127.0.0.1", "process a"}},
       {{"127.0.0.1", "process b", {"held 0"}}}},  // nobody holds 2, its share 3 / 3
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorded recorded(c.bounds);
    std::vector<std::shared_ptr<ConnectionTable::Entry>> entries;
    for (size_t i = 0; i < c.held.size(); ++i) {
      auto& entry = entries.emplace_back(recorded.admit(c.held[i].peer, fmt::format("held {}", i), c.held[i].client));
      ASSERT_TRUE(entry);
      entry->setPhase(Phase::answering);
    }
    for (size_t i = 0; i < c.newcomers.size(); ++i) {
      const Step& step = c.newcomers[i];
      SCOPED_TRACE(i);
      recorded.closed.clear();
      auto entry = recorded.admit(step.peer, fmt::format("newcomer {}", i), step.client);
      EXPECT_EQ(static_cast<bool>(entry), step.admitted);
      EXPECT_EQ(recorded.closed, step.closedSince);
      if (entry) entry->setPhase(Phase::answering);
      entries.push_back(std::move(entry));
    }
  }
}

// The places a client's connections took as nobody's, while its process was
// being looked for, are its own once it is found: past its share, they stand
// beside the room kept for clients below theirs, which it filled meanwhile
// as itself, below its share as it seemed. A newcomer below its share still
// finds its places.
TEST(ConnectionTable, PlacesTakenBeforeAClientWasFoundLeaveANewcomerItsShare) {
  // Four places, and two more for clients below their share.
  Recorded recorded({.connections = 20, .perPeer = 20, .waitingPerPeer = 4});
  auto pending = recorded.admit("127.0.0.1", "pending", std::nullopt, kLooking);
  auto holder = recorded.admit("127.0.0.1", "holder", "process 10 1");
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(pending->beginWait(kWait)) << i;
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(holder->beginWait(kWait)) << i;
  EXPECT_FALSE(holder->beginWait(kWait));
  pending->identify("process 10 1");
  EXPECT_EQ(recorded.table->waitingFrom("127.0.0.1"), 6u);

  auto newcomer = recorded.admit("127.0.0.1", "newcomer", "process 20 1");
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(newcomer->beginWait(kWait)) << i;
  EXPECT_FALSE(newcomer->beginWait(kWait));
  EXPECT_FALSE(holder->beginWait(kWait));
  // Given back, they stand within the bound again.
  pending->leave();
  holder->endWait(kWait);
  EXPECT_EQ(recorded.table->waitingFrom("127.0.0.1"), 5u);
  auto third = recorded.admit("127.0.0.1", "third", "process 30 1");
  auto fourth = recorded.admit("127.0.0.1", "fourth", "process 40 1");
  EXPECT_TRUE(third->beginWait(kWait));
  EXPECT_FALSE(fourth->beginWait(kWait));
}

// Making room from the client that holds most closes only what loses
// nothing its client is owed: a call that waits, reads or asks (its question
// withdrawn, nothing done), never one that has begun to act, whose client
// could not tell whether it ran. Of its connections, the one answered
// longest that owes no act's answer goes; when every one owes one, the
// newcomer is refused and nothing is closed, until an act's answer has gone.
TEST(ConnectionTable, MakingRoomDropsNoActsAnswer) {
  struct Case {
    std::string name;
    std::vector<int> acting;  // which of the client's three calls have begun to act
    std::optional<std::string> closed;
  };
  const Case cases[] = {
      {"it waits, reads or asks", {}, "most 0"},
      {"its longest answered acts", {0}, "most 1"},
      {"all but its newest act", {0, 1}, "most 2"},
      {"every one acts", {0, 1, 2}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The client holding most holds three of six places, each other client
    // one, each connection being answered: the newcomer's share is one.
    Recorded recorded({.connections = 10, .perPeer = 6});
    std::vector<std::shared_ptr<ConnectionTable::Entry>> entries;
    for (int i = 0; i < 3; ++i) entries.push_back(recorded.admit("127.0.0.1", fmt::format("most {}", i), "process a"));
    for (const char* other : {"process b", "process c", "process d"}) {
      entries.push_back(recorded.admit("127.0.0.1", other, other));
    }
    for (auto& entry : entries) entry->setPhase(Phase::answering);
    for (int i : c.acting) entries[static_cast<size_t>(i)]->answerOwed();
    auto newcomer = recorded.admit("127.0.0.1", "newcomer", std::nullopt, kLooking);
    EXPECT_EQ(static_cast<bool>(newcomer), c.closed.has_value());
    EXPECT_EQ(recorded.closed, c.closed ? std::vector<std::string>{*c.closed} : std::vector<std::string>{});
    if (c.closed) continue;
    // Its act's answer written and taken: nothing is owed there any more.
    entries[0]->setUnsent(300);
    entries[0]->setPhase(Phase::waiting);
    EXPECT_FALSE(recorded.admit("127.0.0.1", "newcomer", std::nullopt, kLooking));
    entries[0]->setUnsent(0);
    EXPECT_TRUE(recorded.admit("127.0.0.1", "newcomer", std::nullopt, kLooking));
    EXPECT_EQ(recorded.closed, std::vector<std::string>{"most 0"});
  }
}

// An act's answer whose call is done holds its place for its client while
// it takes the answer at a pace; a client past its even share that is slow
// to take its acts' answers makes room for a newcomer from them (the one
// answered longest), as it would from calls that only wait, and what it sent
// behind them goes with them. One whose calls are still at work, or that
// takes its answers at the pace, keeps them all.
TEST(ConnectionTable, AnActsAnswerItsClientIsSlowToTakeHoldsNoPlacePastItsShare) {
  using namespace std::chrono_literals;
  struct Case {
    std::string name;
    std::chrono::milliseconds grace;  // before the pace counts
    bool done;                        // its calls have answered whole
    bool unread;                      // its next requests have come
    std::optional<std::string> closed;
  };
  const Case cases[] = {
      {"slower than the pace", 0ms, true, false, "most 0"},
      {"its calls still at work", 0ms, false, false, std::nullopt},
      {"slower than the pace, its next requests come behind", 0ms, true, true, "most 0"},
      {"at the pace", 3'600'000ms, true, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The client holding most holds three of six places, each other client
    // one, each of them acting: the newcomer's share is one.
    ConnectionTable::Bounds bounds{.connections = 10, .perPeer = 6};
    bounds.takingGrace = c.grace;
    bounds.takingPace = 1'000'000;
    Recorded recorded(bounds);
    std::vector<std::shared_ptr<ConnectionTable::Entry>> entries;
    for (int i = 0; i < 3; ++i) {
      entries.push_back(recorded.admit("127.0.0.1", fmt::format("most {}", i), "process a", ConnectionTable::Origin::address,
                                       [&c] { return c.unread ? kQueued : kNothing; }));
    }
    for (const char* other : {"process b", "process c", "process d"}) {
      entries.push_back(recorded.admit("127.0.0.1", other, other));
    }
    for (auto& entry : entries) {
      entry->setPhase(Phase::answering);
      entry->answerOwed();
    }
    for (size_t i = 0; i < 3; ++i) {
      entries[i]->setUnsent(1000);  // a millisecond's worth at the pace
      if (c.done) entries[i]->setPhase(Phase::waiting);
    }
    std::this_thread::sleep_for(20ms);
    auto newcomer = recorded.admit("127.0.0.1", "newcomer", std::nullopt, kLooking);
    EXPECT_EQ(static_cast<bool>(newcomer), c.closed.has_value());
    EXPECT_EQ(recorded.closed, c.closed ? std::vector<std::string>{*c.closed} : std::vector<std::string>{});
  }
  // Within its share, however slow: each client holds one.
  ConnectionTable::Bounds bounds{.connections = 10, .perPeer = 3};
  bounds.takingGrace = 0ms;
  Recorded recorded(bounds);
  std::vector<std::shared_ptr<ConnectionTable::Entry>> entries;
  for (const char* client : {"process a", "process b", "process c"}) {
    auto& entry = entries.emplace_back(recorded.admit("127.0.0.1", client, client));
    entry->setPhase(Phase::answering);
    entry->answerOwed();
    entry->setUnsent(1000);
    entry->setPhase(Phase::waiting);
  }
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(recorded.admit("127.0.0.1", "newcomer", std::nullopt, kLooking));
  EXPECT_TRUE(recorded.closed.empty());
}

TEST(ConnectionTable, APeerAtItsBoundMakesRoomFromItsOwn) {
  Recorded recorded({.connections = 10, .perPeer = 2});
  auto other = recorded.admit("127.0.0.1", "other", "process 10");
  auto first = recorded.admit("2001:db8::1", "first");
  auto second = recorded.admit("2001:db8::2", "second");
  // The same /64, the same peer; an IPv4-mapped address is its IPv4 one.
  auto third = recorded.admit("2001:db8::3", "third");
  EXPECT_EQ(recorded.closed, std::vector<std::string>{"first"});
  auto mapped = recorded.admit("::ffff:127.0.0.1", "mapped");
  EXPECT_EQ(recorded.closed, std::vector<std::string>{"first"});
  auto again = recorded.admit("127.0.0.1", "again");
  EXPECT_EQ(recorded.closed, (std::vector<std::string>{"first", "other"}));
  EXPECT_EQ(ConnectionTable::peerOf("2001:db8::1%eth0"), "2001:db8::/64");
}

// Every address of this machine is one client's reach: any loopback alias,
// in any spelling, counts as one peer, and nothing else does.
TEST(ConnectionTable, EveryLoopbackAddressIsOnePeer) {
  const std::string loopback = ConnectionTable::peerOf("127.0.0.1");
  for (const char* address : {"127.0.0.2", "127.255.255.254", "::1", "::ffff:127.0.0.3", "0:0:0:0:0:0:0:1"}) {
    EXPECT_EQ(ConnectionTable::peerOf(address), loopback) << address;
  }
  for (const char* address : {"128.0.0.1", "126.255.255.255", "::2", "::ffff:128.0.0.1", "10.127.0.1"}) {
    EXPECT_NE(ConnectionTable::peerOf(address), loopback) << address;
  }
  EXPECT_EQ(ConnectionTable::peerOf("10.0.0.1"), "10.0.0.1");
}

// A peer's waits stay within their bound whatever connections bring them;
// a wait counts until it ends or its connection leaves, whichever comes
// first, and a connection that has left takes none.
TEST(ConnectionTable, APeersWaitsAreBoundedWhateverConnectionsBringThem) {
  Recorded recorded({.connections = 10, .perPeer = 10, .waitingPerPeer = 2});
  auto first = recorded.admit("127.0.0.1", "first");
  auto second = recorded.admit("127.0.0.2", "second");
  auto elsewhere = recorded.admit("10.0.0.1", "elsewhere");
  EXPECT_TRUE(first->beginWait(kWait));
  EXPECT_TRUE(second->beginWait(kWait));
  EXPECT_FALSE(first->beginWait(kWait));
  EXPECT_NE(first->refusal(kWait).find("the processes on this machine"), std::string::npos)
      << first->refusal(kWait);
  EXPECT_TRUE(elsewhere->beginWait(kWait));
  EXPECT_EQ(elsewhere->refusal(kWait).find("this machine"), std::string::npos) << elsewhere->refusal(kWait);

  // Its client gone, the first one's wait runs on uncounted, and its end
  // later takes nothing from the waits of the connections still there.
  first->leave();
  EXPECT_EQ(recorded.table->waitingFrom("127.0.0.1"), 1u);
  EXPECT_TRUE(second->beginWait(kWait));
  first->endWait(kWait);
  EXPECT_EQ(recorded.table->waitingFrom("::1"), 2u);
  EXPECT_FALSE(first->beginWait(kWait));
  EXPECT_FALSE(second->beginWait(kWait));
  second->endWait(kWait);
  EXPECT_EQ(recorded.table->waitingFrom("127.0.0.1"), 1u);
  second->leave();
  EXPECT_EQ(recorded.table->waitingFrom("127.0.0.1"), 0u);
  second->endWait(kWait);
  EXPECT_EQ(recorded.table->waitingFrom("127.0.0.1"), 0u);
  auto third = recorded.admit("127.0.0.9", "third");
  EXPECT_TRUE(third->beginWait(kWait));
  EXPECT_EQ(recorded.table->waitingFrom("127.0.0.1"), 1u);
  EXPECT_EQ(recorded.table->waitingFrom("10.0.0.1"), 1u);
}

// The clients at one address share its waits out: one that holds less than
// its even share is taken in while another holds them all, up to half as
// many again; questions are counted apart from waits, shared out among all
// clients, and count until they end, whether or not their connection stays.
TEST(ConnectionTable, AnAddresssWaitsAndQuestionsAreSharedOutAmongItsClients) {
  Recorded recorded({.connections = 20, .perPeer = 20, .waitingPerPeer = 4, .questions = 2});
  auto admit = [&](const std::string& client) { return recorded.table->admit("127.0.0.1", [] {}, client); };
  auto holder = admit("process 10 1");
  auto other = admit("process 20 1");
  auto third = admit("process 30 1");
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(holder->beginWait(kWait)) << i;
  EXPECT_FALSE(holder->beginWait(kWait));
  EXPECT_NE(holder->refusal(kWait).find("4 of them this client's"), std::string::npos) << holder->refusal(kWait);
  // Below its share of two: the other client is taken in, twice.
  EXPECT_TRUE(other->beginWait(kWait));
  EXPECT_TRUE(other->beginWait(kWait));
  EXPECT_FALSE(other->beginWait(kWait));
  EXPECT_EQ(recorded.table->waitingFrom("::1"), 6u);
  // Past half as many again, not even a client that holds none.
  EXPECT_FALSE(third->beginWait(kWait));

  // The address's waits all taken, every client still asks up to its share.
  EXPECT_TRUE(holder->beginWait(kQuestion));
  EXPECT_TRUE(holder->beginWait(kQuestion));
  EXPECT_FALSE(holder->beginWait(kQuestion));
  EXPECT_NE(holder->refusal(kQuestion).find("questions"), std::string::npos) << holder->refusal(kQuestion);
  EXPECT_TRUE(other->beginWait(kQuestion));
  EXPECT_FALSE(other->beginWait(kQuestion));
  // A client that asks none asks one whatever the others ask, and a
  // question outlives its connection's place in the table.
  holder->leave();
  EXPECT_TRUE(third->beginWait(kQuestion));
  EXPECT_FALSE(third->beginWait(kQuestion));
  EXPECT_EQ(recorded.table->waitingFrom("::1"), 2u);
  holder->endWait(kQuestion);
  holder->endWait(kQuestion);
  other->endWait(kQuestion);
  EXPECT_TRUE(third->beginWait(kQuestion));
}

// However the clients before it shared the questions out, each taking all
// it might, one more client that asks none still asks one; one that asks
// one already is refused. Connections whose process isn't known ask only
// while there is room.
TEST(ConnectionTable, AClientThatAsksNoneAlwaysAsksOne) {
  Recorded recorded({.connections = 20, .perPeer = 20, .questions = 8});
  auto admit = [&](const std::string& client) { return recorded.table->admit("127.0.0.1", [] {}, client); };
  std::vector<std::shared_ptr<ConnectionTable::Entry>> clients;
  size_t asked = 0;
  for (int n = 1; n <= 4; ++n) {
    auto& client = clients.emplace_back(admit("process " + std::to_string(n) + " 1"));
    while (client->beginWait(kQuestion)) ++asked;
  }
  EXPECT_EQ(asked, 16u);  // 8, 4, 2 and 2: the twice as many all taken
  for (int n = 5; n <= 7; ++n) {
    auto& client = clients.emplace_back(admit("process " + std::to_string(n) + " 1"));
    EXPECT_TRUE(client->beginWait(kQuestion)) << n;
    EXPECT_FALSE(client->beginWait(kQuestion)) << n;
  }
  auto unknown = recorded.table->admit("127.0.0.1", [] {}, std::nullopt, kLooking);
  unknown->identify(std::nullopt);
  EXPECT_FALSE(unknown->beginWait(kQuestion));
}

// A client refused a wait or a question is told what it holds and why: its
// even share taken, or, below it, every place clients below their share may
// take taken as well; and so is a call stopped where it had got to.
TEST(ConnectionTable, TheBusyAnswersSayWhatTheClientHoldsAndWhyItIsRefused) {
  const std::string waiting = "The server is busy: the clients at this address (the processes on this machine) have ";
  const std::string why = " waiting already (for time to pass, a command, the network or their turn), ";
  const std::string waitsEnd = ". Nothing was done; call again once some of them have been answered.";
  const std::string questionsEnd = ". Nothing was asked or done; call again once some of them have been answered.";
  struct Case {
    const char* name;
    mcp::WaitAllowance::Kind kind;
    size_t bound;
    std::vector<std::pair<std::string, int>> taken;  // by client, in this order
    std::string refused;
    std::string answer;
  };
  const Case cases[] = {
      {"its share, alone", kWait, 4, {{"a", 4}}, "a",
       waiting + "4 calls and event streams" + why +
           "4 of them this client's, at least its even share (4) of the 4 one address may have at once" + waitsEnd},
      {"below its share, with none", kWait, 4, {{"a", 4}, {"b", 2}}, "c",
       waiting + "6 calls and event streams" + why +
           "none of them this client's, less than its even share (1) of the 4 one address may have at once, but all "
           "4 are taken, and so are the 2 more it lets clients below their share have" +
           waitsEnd},
      {"below its share, with some", kWait, 8, {{"a", 8}, {"b", 1}, {"c", 2}, {"d", 1}}, "b",
       waiting + "12 calls and event streams" + why +
           "1 of them this client's, less than its even share (2) of the 8 one address may have at once, but all 8 "
           "are taken, and so are the 4 more it lets clients below their share have" +
           waitsEnd},
      {"its share, one client", kQuestion, 2, {{"a", 2}}, "a",
       "The server is busy: 2 questions from 1 client wait for your answer already, 2 of them this client's, at "
       "least its even share (2) of the 2 questions the server asks at once" +
           questionsEnd},
      {"one question", kQuestion, 1, {{"a", 1}}, "a",
       "The server is busy: 1 question from 1 client waits for your answer already, 1 of them this client's, at "
       "least its even share (1) of the 1 question the server asks at once" +
           questionsEnd},
      {"below its share, past the most", kQuestion, 12, {{"a", 12}, {"b", 6}, {"c", 4}, {"e", 1}, {"d", 1}}, "e",
       "The server is busy: 24 questions from 5 clients wait for your answer already, 1 of them this client's, "
       "less than its even share (2) of the 12 questions the server asks at once, but all 12 are taken, and so are "
       "the 12 more it lets clients below their share ask" +
           questionsEnd},
      {"more clients than places, with none", kWait, 2, {{"a", 2}, {"b", 1}}, "c",
       waiting + "3 calls and event streams" + why +
           "none of them this client's; shared evenly among 3 clients, the 2 one address may have at once come to "
           "less than one each, so this client may take one only while one is free, and none is" +
           waitsEnd},
      {"more clients than places, with one", kQuestion, 2, {{"a", 2}, {"b", 1}, {"c", 1}, {"d", 1}}, "d",
       "The server is busy: 5 questions from 4 clients wait for your answer already, 1 of them this client's; "
       "shared evenly among 4 clients, the 2 questions the server asks at once come to less than one each, so this "
       "client may take one only while one is free, and none is" +
           questionsEnd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorded recorded({.connections = 20, .perPeer = 20, .waitingPerPeer = c.bound, .questions = c.bound});
    std::map<std::string, std::shared_ptr<ConnectionTable::Entry>> clients;
    auto client = [&](const std::string& name) -> ConnectionTable::Entry& {
      auto& entry = clients[name];
      if (!entry) entry = recorded.table->admit("127.0.0.1", [] {}, name);
      return *entry;
    };
    for (const auto& [name, count] : c.taken) {
      for (int i = 0; i < count; ++i) ASSERT_TRUE(client(name).beginWait(c.kind)) << name << " " << i;
    }
    ASSERT_FALSE(client(c.refused).beginWait(c.kind));
    EXPECT_EQ(client(c.refused).refusal(c.kind), c.answer);
    // A call whose pauses find no place once it has begun is told the same
    // of its client's waits, as stopped where it had got to.
    if (c.kind == kWait) {
      const std::string busy = "The server is busy: ";
      EXPECT_EQ(client(c.refused).stopping(),
                "The server stopped this call where it had got to: " +
                    c.answer.substr(busy.size(), c.answer.size() - busy.size() - waitsEnd.size()) +
                    ", and this call's pauses pass a second. Call again for what is left once some of them have been "
                    "answered.");
    }
  }
}

// A loopback connection whose process is being looked for, or wasn't found,
// takes a place only while the whole has room, as it can't say it holds
// less than its share, and counts as no client beside the others; once its
// process is known, what it holds is that process's, and it takes its turns
// with it.
TEST(ConnectionTable, ALoopbackConnectionIsAClientOfItsOwnUntilItsProcessIsKnown) {
  Recorded recorded({.connections = 20, .perPeer = 20, .waitingPerPeer = 6});
  auto known = [&](const std::string& client) { return recorded.table->admit("127.0.0.1", [] {}, client); };
  auto looking = [&] { return recorded.table->admit("127.0.0.1", [] {}, std::nullopt, kLooking); };
  auto holder = known("process 10 1");
  auto other = known("process 20 1");
  auto pending = looking();
  EXPECT_EQ(pending->turnOwner(), nullptr);
  EXPECT_TRUE(holder->beginWait(kWait));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(pending->beginWait(kWait)) << i;
  EXPECT_TRUE(other->beginWait(kWait));
  EXPECT_TRUE(other->beginWait(kWait));
  auto newcomer = looking();
  EXPECT_FALSE(newcomer->beginWait(kWait));
  // It holds nothing, yet is refused at the whole: said so, not that its
  // share's extra places are taken.
  EXPECT_EQ(newcomer->refusal(kWait),
            "The server is busy: the clients at this address (the processes on this machine) have 6 calls and event "
            "streams waiting already (for time to pass, a command, the network or their turn), so all 6 one address "
            "may have at once are taken; as the process at this connection's other end isn't known, it takes a "
            "place only while one is free. Nothing was done; call again once some of them have been answered.");

  pending->identify("process 10 1");
  ASSERT_NE(pending->turnOwner(), nullptr);
  EXPECT_EQ(pending->turnOwner(), holder->turnOwner());
  // Four of the six are process 10's now: past its share of three.
  EXPECT_FALSE(holder->beginWait(kWait));
  newcomer->identify(std::nullopt);
  EXPECT_EQ(newcomer->turnOwner(), nullptr);
  EXPECT_FALSE(newcomer->beginWait(kWait));
  // Below its share of the six among three clients.
  auto third = known("process 30 1");
  EXPECT_TRUE(third->beginWait(kWait));
  EXPECT_EQ(recorded.table->waitingFrom("127.0.0.1"), 7u);
}

// A connection from another address of this machine (eth0's, say), its
// socket found to be this machine's, is one of this machine's clients: it
// counts at the loopback address, and once its process is known, as that
// process beside its connections from 127.0.0.1.
TEST(ConnectionTable, AConnectionFromAnyAddressOfThisMachineIsOneOfItsClients) {
  Recorded recorded({.connections = 20, .perPeer = 20, .waitingPerPeer = 2});
  auto viaLoopback = recorded.table->admit("127.0.0.1", [] {}, "process 10 1");
  auto viaOwnAddress = recorded.table->admit("192.0.2.2", [] {}, std::nullopt, kLooking);
  viaOwnAddress->identify("process 10 1");
  EXPECT_EQ(viaOwnAddress->turnOwner(), viaLoopback->turnOwner());
  EXPECT_TRUE(viaLoopback->beginWait(kWait));
  EXPECT_TRUE(viaOwnAddress->beginWait(kWait));
  EXPECT_FALSE(viaOwnAddress->beginWait(kWait));
  EXPECT_NE(viaOwnAddress->refusal(kWait).find("the processes on this machine"), std::string::npos);
  EXPECT_EQ(recorded.table->waitingFrom("127.0.0.1"), 2u);
  EXPECT_EQ(recorded.table->waitingFrom("192.0.2.2"), 0u);
}

// A connection of this machine whose other end the kernel can't name (its
// client closed it before it was taken in, say) is nobody's, whatever
// address of this machine it came by: it takes a wait or a question only
// while the whole has room and adds no share of its own, so however many
// such connections come, another client still takes its share.
TEST(ConnectionTable, AConnectionOfThisMachineWhoseOtherEndIsNotNamedIsNobodys) {
  struct Case {
    const char* name;
    const char* address;
    ConnectionTable::Origin origin;
  };
  const Case cases[] = {
      {"from 127.0.0.1", "127.0.0.1", ConnectionTable::Origin::address},
      {"from the machine's own address", "192.0.2.2", ConnectionTable::Origin::unnamed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorded recorded({.connections = 40, .perPeer = 40, .waitingPerPeer = 4, .questions = 2});
    auto holder = recorded.table->admit("127.0.0.1", [] {}, "process 10 1");
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(holder->beginWait(kWait)) << i;
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(holder->beginWait(kQuestion)) << i;
    std::vector<std::shared_ptr<ConnectionTable::Entry>> unnamed;
    for (int i = 0; i < 8; ++i) {
      auto& entry = unnamed.emplace_back(recorded.table->admit(c.address, [] {}, std::nullopt, c.origin));
      ASSERT_TRUE(entry);
      EXPECT_FALSE(entry->beginWait(kWait)) << i;
      EXPECT_FALSE(entry->beginWait(kQuestion)) << i;
      EXPECT_EQ(entry->turnOwner(), nullptr);
    }
    EXPECT_NE(unnamed.back()->refusal(kWait).find("isn't known, it takes a place only while one is free"),
              std::string::npos)
        << unnamed.back()->refusal(kWait);
    EXPECT_EQ(recorded.table->waitingFrom("127.0.0.1"), 4u);
    EXPECT_EQ(recorded.table->waitingFrom("192.0.2.2"), 0u);
    auto other = recorded.table->admit("127.0.0.1", [] {}, "process 20 1");
    EXPECT_TRUE(other->beginWait(kWait));
    EXPECT_TRUE(other->beginWait(kQuestion));
  }
}

// A wait refused while the connection's process is looked for is taken in
// as that process's once it is known: the event loop is told when, and a
// call's own thread waits for it.
TEST(ConnectionTable, AWaitRefusedWhileTheLookIsUnderWayIsTakenOnceItsClientIsKnown) {
  Recorded recorded({.connections = 20, .perPeer = 20, .waitingPerPeer = 4});
  auto holder = recorded.table->admit("127.0.0.1", [] {}, "process 10 1");
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(holder->beginWait(kWait)) << i;
  auto looking = [&] { return recorded.table->admit("127.0.0.1", [] {}, std::nullopt, kLooking); };

  auto told = looking();
  EXPECT_FALSE(told->beginWait(kWait));
  int heard = 0;
  EXPECT_TRUE(told->whenClientKnown([&] { ++heard; }));
  EXPECT_EQ(heard, 0);
  told->identify("process 20 1");
  EXPECT_EQ(heard, 1);
  EXPECT_TRUE(told->beginWait(kWait));
  EXPECT_FALSE(told->whenClientKnown([&] { ++heard; }));
  EXPECT_FALSE(holder->whenClientKnown([&] { ++heard; }));

  auto waiting = looking();
  EXPECT_FALSE(waiting->beginWait(kWait));
  std::thread look([&] { waiting->identify("process 30 1"); });
  waiting->awaitClient();
  look.join();
  EXPECT_TRUE(waiting->beginWait(kWait));

  // Not found, or gone before it was: told all the same, and refused as nobody's.
  auto unfound = looking();
  EXPECT_TRUE(unfound->whenClientKnown([&] { ++heard; }));
  unfound->identify(std::nullopt);
  EXPECT_FALSE(unfound->beginWait(kWait));
  auto gone = looking();
  EXPECT_TRUE(gone->whenClientKnown([&] { ++heard; }));
  gone.reset();
  EXPECT_EQ(heard, 3);
}

// On a loaded machine a look takes seconds: a question, and a wait refused
// while the look was under way, wait until it answers and are taken in as
// their client's, not refused as nobody's the moment a short bound passes.
TEST(ConnectionTable, AQuestionOrAWaitWaitsForASlowLookToAnswer) {
  struct Row {
    const char* name;
    mcp::WaitAllowance::Kind kind;
    // Tries to take a place for `entry` as a call's own thread does.
    std::function<bool(ConnectionTable::Entry&)> take;
  };
  const Row rows[] = {
      {"question", kQuestion, [](ConnectionTable::Entry& entry) { return entry.beginWait(kQuestion); }},
      {"wait", kWait,
       [](ConnectionTable::Entry& entry) {
         if (entry.beginWait(kWait)) return true;
         entry.awaitClient();
         return entry.beginWait(kWait);
       }},
  };
  for (const Row& row : rows) {
    Recorded recorded({.connections = 20, .perPeer = 20, .waitingPerPeer = 4, .questions = 4});
    // Another client holds the whole of both: one whose process isn't known
    // takes no place.
    auto holder = recorded.table->admit("127.0.0.1", [] {}, "process 10 1");
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(holder->beginWait(kWait)) << i;
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(holder->beginWait(kQuestion)) << i;
    auto looking = recorded.table->admit("127.0.0.1", [] {}, std::nullopt, kLooking);
    constexpr auto kLook = std::chrono::milliseconds(2500);
    const auto start = std::chrono::steady_clock::now();
    std::thread look([&] {
      std::this_thread::sleep_for(kLook);
      looking->identify("process 20 1");
    });
    EXPECT_TRUE(row.take(*looking)) << row.name << ": " << looking->refusal(row.kind);
    EXPECT_GE(std::chrono::steady_clock::now() - start, kLook) << row.name;
    look.join();
    EXPECT_EQ(looking->clientKey(), "process 20 1") << row.name;

    // A connection that leaves while its look is under way has nobody to
    // wait for: its call is refused at once, not when the look answers.
    auto leaving = recorded.table->admit("127.0.0.1", [] {}, std::nullopt, kLooking);
    auto taken = std::async(std::launch::async, [&] { return row.take(*leaving); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    leaving->leave();
    ASSERT_EQ(taken.wait_for(std::chrono::seconds(5)), std::future_status::ready) << row.name;
    EXPECT_FALSE(taken.get()) << row.name;
    leaving->identify(std::nullopt);
  }
}

TEST(ConnectionTable, UnsentBytesPastTheBoundCloseWhoseClientsTookNothingLongest) {
  Recorded recorded({.connections = 10, .perPeer = 10, .unsentBytes = 100});
  auto stale = recorded.admit("10.0.0.1", "stale");
  auto reading = recorded.admit("10.0.0.2", "reading");
  auto fresh = recorded.admit("10.0.0.3", "fresh");
  auto empty = recorded.admit("10.0.0.4", "empty");
  stale->setUnsent(40);
  reading->setUnsent(40);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  reading->touch();
  fresh->setUnsent(40);
  EXPECT_EQ(recorded.closed, std::vector<std::string>{"stale"});
  EXPECT_EQ(recorded.table->unsent(), 80u);
  // What the closed one reports on its way out counts no more.
  stale->setUnsent(400);
  stale->leave();
  reading->setUnsent(10);
  EXPECT_EQ(recorded.table->unsent(), 50u);
  EXPECT_EQ(recorded.closed.size(), 1u);
}

// A batch's answers count with the answers not taken from the moment each is
// made, as its client's: past the bound, of the connections of the client
// owed most, the one whose client took nothing longest is closed and its
// batch told to let go of them, as it is when its client leaves; a batch's
// answers that go out stop counting.
TEST(ConnectionTable, AnswersHeldForABatchCountAmongThoseNotTaken) {
  Recorded recorded({.connections = 10, .perPeer = 10, .unsentBytes = 100});
  auto stale = recorded.admit("10.0.0.1", "stale");
  auto fresh = recorded.admit("10.0.0.1", "fresh");
  auto leaving = recorded.admit("10.0.0.3", "leaving");
  std::vector<std::string> letGo;
  auto holdOf = [&](ConnectionTable::Entry& entry, const std::string& name) {
    return entry.holdAnswers([&letGo, name] { letGo.push_back(name); });
  };
  auto staleHold = holdOf(*stale, "stale");
  auto freshHold = holdOf(*fresh, "fresh");
  auto leavingHold = holdOf(*leaving, "leaving");
  ASSERT_TRUE(staleHold && freshHold && leavingHold);

  EXPECT_TRUE(staleHold->grow(40));
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  fresh->touch();
  EXPECT_TRUE(freshHold->grow(30));
  fresh->setUnsent(20);
  EXPECT_EQ(recorded.table->unsent(), 90u);
  EXPECT_TRUE(recorded.closed.empty());
  // Past the bound: the batch of the connection whose client took nothing
  // longest lets go, and holds nothing more.
  EXPECT_TRUE(freshHold->grow(20));
  EXPECT_EQ(recorded.closed, std::vector<std::string>{"stale"});
  EXPECT_EQ(letGo, std::vector<std::string>{"stale"});
  EXPECT_FALSE(staleHold->grow(1));
  EXPECT_EQ(recorded.table->unsent(), 70u);

  // A client that leaves takes its batch's answers with it.
  EXPECT_TRUE(leavingHold->grow(10));
  leaving->leave();
  EXPECT_EQ(letGo, (std::vector<std::string>{"stale", "leaving"}));
  EXPECT_EQ(recorded.table->unsent(), 70u);

  // Answers that went out count as the connection reports them, no longer held.
  freshHold.reset();
  EXPECT_EQ(recorded.table->unsent(), 20u);
  staleHold.reset();
  leavingHold.reset();
  EXPECT_EQ(recorded.table->unsent(), 20u);
  EXPECT_EQ(letGo.size(), 2u);
}

// Past the bound, the connections closed are those of the client holding
// most beyond its even share, one whose client took nothing longest first;
// another client below its share keeps its connection however it is owed
// its answers, and however lately the first sent a byte, also while its
// process is still being looked for. Connections whose process isn't found
// hold answers as nobody's, with no share of their own.
TEST(ConnectionTable, PastTheUnsentBoundTheClientHoldingMostBeyondItsShareIsClosedAndNoOther) {
  using Holds = std::vector<std::shared_ptr<mcp::AnswerHold>>;
  struct Client {
    const char* name;
    const char* peer;
    std::optional<std::string> process;
    ConnectionTable::Origin origin = ConnectionTable::Origin::address;
  };
  struct Load {
    const char* name;
    std::function<void(ConnectionTable::Entry&, Holds&, std::vector<std::string>&, const std::string&)> owe;
  };
  auto heldFor = [](size_t bytes) {
    return
        [bytes](ConnectionTable::Entry& entry, Holds& holds, std::vector<std::string>& letGo, const std::string& name) {
          auto& hold = holds.emplace_back(entry.holdAnswers([&letGo, name] { letGo.push_back(name); }));
          ASSERT_TRUE(hold && hold->grow(bytes));
        };
  };
  auto unsent = [](size_t bytes) {
    return [bytes](ConnectionTable::Entry& entry, Holds&, std::vector<std::string>&, const std::string&) {
      entry.setUnsent(bytes);
    };
  };
  const Client victims[] = {{"a process here", "127.0.0.1", "process 10 1"},
                            {"a process here still being looked for", "127.0.0.1", {}, kLooking},
                            {"an address", "10.0.0.1", {}}};
  const Client others[] = {
      {"another process here", "127.0.0.1", "process 20 1"},
      {"another address", "10.0.0.2", {}},
      {"connections whose process isn't known", "127.0.0.1", {}},
  };
  const Load victimLoads[] = {
      {"its batch's answers held behind a wait", heldFor(15)},
      {"its answer written, not taken yet", unsent(15)},
      {"a slow reader",
       [](ConnectionTable::Entry& entry, Holds&, std::vector<std::string>&, const std::string&) {
         entry.setUnsent(30);
         std::this_thread::sleep_for(std::chrono::milliseconds(2));
         entry.touch();
         entry.setUnsent(15);
       }},
  };
  const Load otherLoads[] = {{"batches held behind waits", heldFor(20)}, {"answers never taken", unsent(20)}};
  for (const auto& victim : victims) {
    for (const auto& other : others) {
      for (const auto& victimLoad : victimLoads) {
        for (const auto& otherLoad : otherLoads) {
          SCOPED_TRACE(fmt::format("{} that is {}, beside {} holding {}", victim.name, victimLoad.name, other.name,
                                   otherLoad.name));
          Recorded recorded({.connections = 20, .perPeer = 20, .unsentBytes = 100});
          Holds holds;
          std::vector<std::string> letGo;
          auto honest = recorded.admit(victim.peer, "honest", victim.process, victim.origin);
          victimLoad.owe(*honest, holds, letGo, "honest");
          std::vector<std::shared_ptr<ConnectionTable::Entry>> theirs;
          for (int i = 0; i < 4; ++i) {
            const std::string name = fmt::format("theirs {}", i);
            otherLoad.owe(*theirs.emplace_back(recorded.admit(other.peer, name, other.process)), holds, letGo, name);
          }
          EXPECT_TRUE(recorded.closed.empty());
          // A byte sent on each now and then, the first last: no answer taken.
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          for (auto entry = theirs.rbegin(); entry != theirs.rend(); ++entry) (*entry)->touch();
          otherLoad.owe(*theirs.emplace_back(recorded.admit(other.peer, "theirs 4", other.process)), holds, letGo,
                        "theirs 4");

          EXPECT_EQ(recorded.closed, std::vector<std::string>{"theirs 0"});
          EXPECT_EQ(recorded.table->unsent(), 95u);
          EXPECT_FALSE(honest->clientGone().stop_requested());
          // Its batch's answers are let go with it, and no other's.
          EXPECT_EQ(letGo, otherLoad.name == otherLoads[0].name ? std::vector<std::string>{"theirs 0"}
                                                                : std::vector<std::string>{});
        }
      }
    }
  }
}

// However a connection leaves the table, its client is gone from then on:
// a question asked for it is answered for nobody, and a call that would
// wait or ask after that is told so, never that the server is busy (the
// places it would take have nothing to do with it).
TEST(ConnectionTable, AConnectionsClientIsGoneOnceItLeavesHoweverItLeaves) {
  struct Case {
    const char* name;
    std::function<void(Recorded&, ConnectionTable::Entry&)> leave;
    bool closedByTheTable;
  };
  const Case cases[] = {
      {"its connection closed", [](Recorded&, ConnectionTable::Entry& entry) { entry.leave(); }, false},
      {"its client shut its side", [](Recorded&, ConnectionTable::Entry& entry) { entry.clientShut(); }, false},
      {"closed to make room",
       [](Recorded& recorded, ConnectionTable::Entry&) {
         auto second = recorded.admit("10.0.0.2", "second");
         auto third = recorded.admit("10.0.0.3", "third");
       },
       true},
      {"closed for answers its client never took",
       [](Recorded&, ConnectionTable::Entry& entry) { entry.setUnsent(200); }, true},
  };
  for (const auto& c : cases) {
    Recorded recorded({.connections = 2, .perPeer = 2, .unsentBytes = 100});
    auto asker = recorded.admit("10.0.0.1", "asker");
    ASSERT_TRUE(asker->beginWait(kQuestion));
    const std::stop_token gone = asker->clientGone();
    EXPECT_FALSE(gone.stop_requested()) << c.name;
    c.leave(recorded, *asker);
    EXPECT_TRUE(gone.stop_requested()) << c.name;
    EXPECT_EQ(recorded.closed, c.closedByTheTable ? std::vector<std::string>{"asker"} : std::vector<std::string>{})
        << c.name;
    asker->endWait(kQuestion);
    EXPECT_FALSE(asker->beginWait(kWait)) << c.name;
    EXPECT_FALSE(asker->beginWait(kQuestion)) << c.name;
    EXPECT_EQ(asker->refusal(kWait),
              "Not run: this request's client shut its side of the connection (or left) before the call could begin "
              "to wait. Nothing was done.")
        << c.name;
    EXPECT_EQ(asker->refusal(kQuestion),
              "Not asked: this request's client shut its side of the connection (or left) before the question could "
              "be put. Nothing was asked or done.")
        << c.name;
    EXPECT_EQ(asker->stopping(),
              "The server stopped this call where it had got to: this request's client shut its side of the "
              "connection (or left) before this call's pauses passed a second, so nobody was left to wait for.")
        << c.name;
  }
}

// A client that only shut its sending side still reads: the answers held for
// it (a batch's) are kept, still counted, for its connection to write, and
// let go once that closes; a batch finished before then leaves nothing to
// tell. A connection the table closes, to make room or for answers never
// taken, or one that closes, lets them go at once: nobody is left to take
// them.
TEST(ConnectionTable, AnswersHeldForAClientThatShutItsSideAreKeptUntilItsConnectionCloses) {
  struct Case {
    const char* name;
    std::function<void(Recorded&, ConnectionTable::Entry&)> leave;
    bool kept;
  };
  const Case cases[] = {
      {"its client shut its side", [](Recorded&, ConnectionTable::Entry& entry) { entry.clientShut(); }, true},
      {"its connection closed", [](Recorded&, ConnectionTable::Entry& entry) { entry.leave(); }, false},
      {"closed to make room",
       [](Recorded& recorded, ConnectionTable::Entry&) {
         auto second = recorded.admit("10.0.0.2", "second");
         auto third = recorded.admit("10.0.0.3", "third");
       },
       false},
      {"closed for answers its client never took",
       [](Recorded&, ConnectionTable::Entry& entry) { entry.setUnsent(200); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorded recorded({.connections = 2, .perPeer = 2, .unsentBytes = 100});
    auto entry = recorded.admit("10.0.0.1", "batch");
    std::vector<std::string> letGo;
    auto held = entry->holdAnswers([&letGo] { letGo.push_back("held"); });
    auto done = entry->holdAnswers([&letGo] { letGo.push_back("done"); });
    ASSERT_TRUE(held && done);
    EXPECT_TRUE(held->grow(10));
    EXPECT_TRUE(done->grow(10));
    c.leave(recorded, *entry);
    if (!c.kept) {
      EXPECT_EQ(recorded.table->unsent(), 0u);
      EXPECT_EQ(letGo, (std::vector<std::string>{"held", "done"}));
      EXPECT_FALSE(held->grow(10));
      continue;
    }
    EXPECT_TRUE(letGo.empty());
    EXPECT_TRUE(held->grow(50));
    EXPECT_EQ(recorded.table->unsent(), 70u);
    // Its last member answered, the batch's answers reach the connection.
    done.reset();
    EXPECT_EQ(recorded.table->unsent(), 60u);
    entry->leave();
    EXPECT_EQ(recorded.table->unsent(), 0u);
    EXPECT_EQ(letGo, std::vector<std::string>{"held"});
    EXPECT_FALSE(held->grow(10));
    entry->leave();
    EXPECT_EQ(letGo, std::vector<std::string>{"held"});
  }
}

// The calls a kept batch waits for may run on for long, each on a thread:
// what is kept for clients that shut their side counts against the bound
// with every other answer not taken, and goes first past it, the largest
// first, before a client still connected loses anything.
TEST(ConnectionTable, AnswersKeptForClientsThatShutTheirSideGoFirstPastTheBound) {
  Recorded recorded({.connections = 4, .perPeer = 4, .unsentBytes = 100});
  std::vector<std::string> letGo;
  auto small = recorded.admit("10.0.0.1", "small");
  auto large = recorded.admit("10.0.0.2", "large");
  auto present = recorded.admit("10.0.0.3", "present");
  auto smallHold = small->holdAnswers([&letGo] { letGo.push_back("small"); });
  auto largeHold = large->holdAnswers([&letGo] { letGo.push_back("large"); });
  auto presentHold = present->holdAnswers([&letGo] { letGo.push_back("present"); });
  EXPECT_TRUE(smallHold->grow(10));
  EXPECT_TRUE(largeHold->grow(30));
  small->clientShut();
  large->clientShut();
  EXPECT_TRUE(presentHold->grow(50));
  EXPECT_TRUE(letGo.empty());
  // Past the bound: the largest kept batch goes, enough to hold again.
  EXPECT_TRUE(smallHold->grow(20));
  EXPECT_EQ(letGo, std::vector<std::string>{"large"});
  EXPECT_EQ(recorded.table->unsent(), 80u);
  EXPECT_FALSE(largeHold->grow(10));
  // Past it again: the other kept one, and the client still there keeps its own.
  EXPECT_TRUE(presentHold->grow(30));
  EXPECT_EQ(letGo, (std::vector<std::string>{"large", "small"}));
  EXPECT_EQ(recorded.table->unsent(), 80u);
  EXPECT_TRUE(recorded.closed.empty());
}

TEST(ConnectionTable, ClosedConnectionsGiveTheirMemoryBackByTheMegabyte) {
  std::vector<size_t> given;
  auto table =
      std::make_shared<ConnectionTable>(ConnectionTable::Bounds{}, [&](size_t bytes) { given.push_back(bytes); });
  for (int i = 0; i < 63; ++i) table->freed(16 * 1024);
  EXPECT_TRUE(given.empty());
  table->freed(16 * 1024);
  EXPECT_EQ(given, std::vector<size_t>{1024 * 1024});
}

}  // namespace
}  // namespace nurlo
