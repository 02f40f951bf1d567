#include "peers/peer_look.h"

#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace nurlo {
namespace {

using Clock = std::chrono::steady_clock;

// The processor time the calling thread has taken.
std::chrono::nanoseconds threadTime() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Newcomers that keep coming, each batch looked for among the processes
// found lately (here this one, which never holds their sockets), cost the
// look no more reads between the end of one search and the end of the next
// than one search may make, whether they come while a search runs or while
// it rests; and the look rests as long as it worked, those looks among the
// processes found lately included, so that it takes half a core at most.
TEST(PeerLook, NewcomersThatKeepComingCostNoMoreThanASearch) {
  struct Call {
    bool search = false;
    size_t reads = 0;
    Clock::time_point began, ended;
    std::chrono::nanoseconds worked{};
  };
  std::mutex mutex;
  std::vector<Call> calls;
  bool named = false;
  // Spends every read it may, as a look that finds nothing does, taking the
  // processor a while and, searching, making room for newcomers as often as
  // a search does; the first search names this process as the holder of what it was
  // asked about.
  auto finder = [&](std::span<const PeerProcess::Socket> wanted, size_t mostReads, std::span<const pid_t> among,
                    const std::function<void(const PeerProcess::Socket&, pid_t)>& found,
                    const std::function<void()>& between) {
    Call call{among.empty(), mostReads, Clock::now(), {}, {}};
    const auto working = threadTime();
    if (call.search && !std::exchange(named, true)) {
      for (const auto& socket : wanted) found(socket, ::getpid());
    }
    // The processes found lately read slowly (many sockets, say): what the
    // look does while it rests weighs as much as its searches.
    const auto slice = std::chrono::microseconds(call.search ? 50 : 200);
    for (size_t made = 256; made <= mostReads; made += 256) {
      for (const auto until = threadTime() + slice; threadTime() < until;) {
      }
      if (between) between();
    }
    call.ended = Clock::now();
    call.worked = threadTime() - working;
    std::lock_guard lock(mutex);
    calls.push_back(call);
    return mostReads;
  };
  const PeerLook::Bounds bounds;
  {
    PeerLook look(bounds, finder);
    std::promise<std::optional<std::string>> first;
    look.ask({1, ::getuid()}, [&](std::optional<std::string> client) { first.set_value(std::move(client)); });
    ASSERT_TRUE(first.get_future().get()) << "this process was not named";
    for (uint64_t inode = 2; inode < 3'000; ++inode) {
      look.ask({inode, ::getuid()}, [](std::optional<std::string>) {});
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  }

  size_t cycle = 0, recentLooks = 0, searches = 0;
  const Call* lastSearch = nullptr;
  const Call* firstSearch = nullptr;
  std::chrono::nanoseconds worked{};
  for (const Call& call : calls) {
    if (firstSearch) worked += call.worked;
    cycle += call.reads;
    if (!call.search) {
      ++recentLooks;
      continue;
    }
    ++searches;
    if (!firstSearch) {
      firstSearch = &call;
      worked = call.worked;
    }
    EXPECT_LE(cycle, bounds.readsPerSearch) << "reads up to the end of search " << searches;
    if (lastSearch) {
      EXPECT_GE(call.began - lastSearch->ended, lastSearch->worked)
          << "the look did not rest before search " << searches;
    }
    lastSearch = &call;
    cycle = 0;
  }
  EXPECT_GE(searches, 3u);
  EXPECT_GE(recentLooks, 3 * searches) << "newcomers were not looked for among the processes found lately";
  // Half a core at most, the looks among the processes found lately while
  // the look rests included (the little the look does besides aside).
  ASSERT_TRUE(firstSearch && lastSearch);
  const auto wall = lastSearch->ended - firstSearch->began;
  EXPECT_LE(static_cast<double>(worked.count()) / static_cast<double>(wall.count()), 0.52)
      << "of the processor from the first search to the last";
}

// One client that opens many connections holds all but the first few of
// their sockets past the descriptors a search of every process reads of
// each in its first turns: a search that finds that client for one of its
// looks also finds it for the others the search was asked together, among
// the processes it has just found, however few reads the search left.
TEST(PeerLook, ASearchFindsTheOtherConnectionsOfAProcessItFound) {
  constexpr uint64_t kFirst = 1, kConnections = 40;
  std::promise<void> searching, askedAll;
  auto asked = askedAll.get_future().share();
  bool first = true;
  // The first search, of an unrelated look, waits until every other look has
  // been asked and finds nothing; a search of every process names this one as the holder of the
  // first socket only, a look among given processes of every socket.
  auto finder = [&](std::span<const PeerProcess::Socket> wanted, size_t mostReads, std::span<const pid_t> among,
                    const std::function<void(const PeerProcess::Socket&, pid_t)>& found,
                    const std::function<void()>&) {
    if (std::exchange(first, false)) {
      searching.set_value();
      asked.wait();
      return mostReads;
    }
    for (const auto& socket : wanted) {
      if (!among.empty() ? std::ranges::find(among, ::getpid()) != among.end() : socket.inode == kFirst) {
        found(socket, ::getpid());
      }
    }
    return mostReads;
  };
  PeerLook look(PeerLook::Bounds{}, finder);
  std::promise<std::optional<std::string>> unrelated;
  look.ask({1'000, ::getuid()}, [&](std::optional<std::string> client) { unrelated.set_value(std::move(client)); });
  searching.get_future().wait();
  std::vector<std::promise<std::optional<std::string>>> answers(kConnections);
  for (uint64_t i = 0; i < kConnections; ++i) {
    look.ask({kFirst + i, ::getuid()}, [&answers, i](std::optional<std::string> client) { answers[i].set_value(std::move(client)); });
  }
  askedAll.set_value();
  EXPECT_EQ(unrelated.get_future().get(), std::nullopt);
  const auto name = PeerProcess::nameOf(::getpid());
  ASSERT_TRUE(name);
  for (uint64_t i = 0; i < kConnections; ++i) EXPECT_EQ(answers[i].get_future().get(), name) << "socket " << kFirst + i;
}

}  // namespace
}  // namespace nurlo
