#include "mcp/reader_standby.h"

#include "support/escaped_failure.h"

namespace nurlo::mcp {
namespace {

constexpr uint64_t kRunning = 1;
// Ticks without a call before the thread sleeps until the next one: a burst
// of calls pays no wake for it, and an idle worker does not tick.
constexpr int kQuietTicksBeforeSleeping = 500;

}  // namespace

ReaderStandby& ReaderStandby::shared() {
  static ReaderStandby* standby = new ReaderStandby();  // never destroyed: its thread outlives main
  return *standby;
}

ReaderStandby::~ReaderStandby() {
  stopping_.store(true);
  wakes_.fetch_add(1);
  wakes_.notify_one();
  if (thread_.joinable()) thread_.join();
}

std::shared_ptr<ReaderStandby::Turn> ReaderStandby::enroll(std::function<void()> handOn) {
  std::shared_ptr<Turn> turn(new Turn(*this, std::move(handOn)));
  MutexLock lock(mutex_);
  turns_.push_back(turn);
  return turn;
}

uint64_t ReaderStandby::Turn::begin() {
  if (!standby_.ensureStarted()) return 0;
  // Not running now, so nothing else writes the word until this store.
  const uint64_t ticket = (word_.load(std::memory_order_relaxed) | kRunning) + 2;
  word_.store(ticket);
  // After the store: a standby going to sleep either sees this call running
  // or is woken here.
  standby_.wakeIfAsleep();
  return ticket;
}

bool ReaderStandby::Turn::end(uint64_t ticket) {
  uint64_t expected = ticket;
  return word_.compare_exchange_strong(expected, ticket - kRunning);
}

bool ReaderStandby::ensureStarted() {
  std::call_once(startOnce_, [this] {
    try {
      thread_ = std::thread([this] { run(); });
      started_.store(true);
    } catch (...) {
      EscapedFailure::report("starting the reader standby");
    }
  });
  return started_.load(std::memory_order_relaxed);
}

void ReaderStandby::wakeIfAsleep() {
  if (asleep_.load() && asleep_.exchange(false)) {
    wakes_.fetch_add(1);
    wakes_.notify_one();
  }
}

bool ReaderStandby::anyRunning() {
  MutexLock lock(mutex_);
  for (const auto& weak : turns_) {
    if (auto turn = weak.lock(); turn && (turn->word_.load() & kRunning)) return true;
  }
  return false;
}

void ReaderStandby::run() {
  int quietTicks = 0;
  while (!stopping_.load()) {
    if (quietTicks >= kQuietTicksBeforeSleeping) {
      const uint32_t wakes = wakes_.load();
      asleep_.store(true);
      if (!anyRunning() && !stopping_.load()) wakes_.wait(wakes);
      asleep_.store(false);
      quietTicks = 0;
      continue;
    }
    std::this_thread::sleep_for(kMoment);
    // A call still running under the number it had a tick ago has run for
    // at least the moment.
    std::vector<std::shared_ptr<Turn>> due;
    bool active = false;
    {
      MutexLock lock(mutex_);
      std::erase_if(turns_, [](const std::weak_ptr<Turn>& weak) { return weak.expired(); });
      for (const auto& weak : turns_) {
        auto turn = weak.lock();
        if (!turn) continue;
        uint64_t word = turn->word_.load();
        if (word != turn->seenAtLastTick_) active = true;
        if ((word & kRunning) && word == turn->seenAtLastTick_) {
          active = true;
          // One more than a running word: not running, and a number its
          // reader's end() no longer matches.
          if (turn->word_.compare_exchange_strong(word, word + 1)) {
            word += 1;
            due.push_back(turn);
          }
        }
        turn->seenAtLastTick_ = word;
      }
    }
    for (const auto& turn : due) {
      try {
        turn->handOn_();
      } catch (...) {
        EscapedFailure::report("handing reading on");
      }
    }
    quietTicks = active ? 0 : quietTicks + 1;
  }
}

}  // namespace nurlo::mcp
