#include "mcp/shared_call_budget.h"

#include <algorithm>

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

bool SharedCallBudget::startCall(size_t working) {
  MutexLock lock(mutex_);
  const size_t whole = calls_.whole;
  if (whole > 0) {
    if (calls_.used + 1 > whole) return false;
    const size_t holders = calls_.holders + (working == 0 ? 1 : 0);
    const size_t share = std::max<size_t>(1, whole / holders);
    // Past its even share a connection leaves the last eighth to the others.
    if (working + 1 > share && calls_.used + 1 > whole - whole / 8) return false;
  }
  ++calls_.used;
  if (working == 0) ++calls_.holders;
  return true;
}

void SharedCallBudget::endCall(size_t working) {
  MutexLock lock(mutex_);
  give(calls_, working, 1);
}

void SharedCallBudget::resumeCall(size_t working) {
  MutexLock lock(mutex_);
  ++calls_.used;
  if (working == 0) ++calls_.holders;
}

size_t SharedCallBudget::callsAtWork() {
  MutexLock lock(mutex_);
  return calls_.used;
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
