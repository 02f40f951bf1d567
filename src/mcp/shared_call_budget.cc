#include "mcp/shared_call_budget.h"

#include <algorithm>

#include <fmt/format.h>

namespace nurlo::mcp {

namespace {

// Calls at work eight deep behind each thread of the worker pool (those that
// only wait are counted by the pool); and text whose parsed values (up to
// about fifteen times the text for a message of many small members) stay
// within a few hundred megabytes.
constexpr SharedCallBudget::Bounds kHTTPSessions{.runningCalls = 512, .heldBytes = 8 * 1024 * 1024};

}  // namespace

const std::shared_ptr<SharedCallBudget>& SharedCallBudget::process() {
  static const auto* budget = new std::shared_ptr<SharedCallBudget>(std::make_shared<SharedCallBudget>(kHTTPSessions));
  return *budget;
}

bool SharedCallBudget::take(Share& share, size_t own, size_t amount) {
  const size_t holders = share.holders + (own == 0 ? 1 : 0);
  const bool fits = share.whole == 0 || share.used + amount <= share.whole;
  const bool fair = own + amount <= share.whole / holders && share.used + amount <= 2 * share.whole;
  if (!fits && !fair) return false;
  share.used += amount;
  if (own == 0 && amount > 0) ++share.holders;
  return true;
}

void SharedCallBudget::give(Share& share, size_t own, size_t amount) {
  amount = std::min({amount, own, share.used});
  share.used -= amount;
  if (own > 0 && own == amount && share.holders > 0) --share.holders;
}

bool SharedCallBudget::startCall(const std::string& client) {
  MutexLock lock(mutex_);
  // A call gives its place back only once its answer is written: a client
  // that sends its next call as soon as it reads the last one's answer may
  // still be counted with that one. Which of a client's calls is answered
  // can't be told here, so any client with one at work may start another.
  if (calls_.whole() == 0 || (!client.empty() && calls_.heldBy(client) <= 1)) {
    calls_.takeAgain(client);
    return true;
  }
  return calls_.take(client);
}

void SharedCallBudget::endCall(const std::string& client) {
  MutexLock lock(mutex_);
  calls_.give(client);
}

void SharedCallBudget::resumeCall(const std::string& client) {
  MutexLock lock(mutex_);
  calls_.takeAgain(client);
}

void SharedCallBudget::passCall(const std::string& from, const std::string& to) {
  MutexLock lock(mutex_);
  calls_.move(from, to, 1);
}

size_t SharedCallBudget::callsAtWork() {
  MutexLock lock(mutex_);
  return calls_.used();
}

size_t SharedCallBudget::callsOf(const std::string& client) {
  MutexLock lock(mutex_);
  return calls_.heldBy(client);
}

std::string SharedCallBudget::whyRefused(const std::string& client) {
  MutexLock lock(mutex_);
  if (client.empty()) {
    return fmt::format("whose call this is can't be told, so it takes one only while one of the {} is free",
                       calls_.whole());
  }
  const size_t held = calls_.heldBy(client);
  const size_t share = calls_.shareOf(client);
  if (held >= share) {
    return fmt::format("this client has {} of them, at least its even share ({}) of the {}", held, share,
                       calls_.whole());
  }
  return fmt::format("this client has {} of them, less than its even share ({}), but the {} more that clients "
                     "below their share may take are taken too",
                     held, share, calls_.most() - calls_.whole());
}

bool SharedCallBudget::holdBytes(size_t held, size_t bytes) {
  MutexLock lock(mutex_);
  return take(bytes_, held, bytes);
}

void SharedCallBudget::releaseBytes(size_t held, size_t bytes) {
  MutexLock lock(mutex_);
  give(bytes_, held, bytes);
}

}  // namespace nurlo::mcp
