/*
 * Keeps one total and a count per client in step: taking adds to both, giving back subtracts from
 * both, and moving or claiming only changes the name a place stands under. A client whose count
 * falls to zero leaves the map, because the number of entries sets the even share.
 */
#include "support/client_shares.h"

#include <algorithm>

namespace nurlo {

bool ClientShares::take(const std::string& client) {
  const bool fits = used_ < whole_;
  const size_t held = heldBy(client);
  const bool owed =
      !client.empty() && ((held < shareOf(client) && used_ - besideTotal_ < most_) || (oneForEach_ && held == 0));
  if (!fits && !owed) return false;
  ++used_;
  ++held_[client];
  return true;
}

void ClientShares::takeAgain(const std::string& client) {
  ++used_;
  ++held_[client];
}

void ClientShares::give(const std::string& client, size_t count) {
  auto own = held_.find(client);
  if (own == held_.end()) return;
  count = std::min(count, own->second);
  if (auto beside = beside_.find(client); beside != beside_.end()) {
    // Places beside the bound go first: with 12 used and 2 beside, giving one back leaves 11 and
    // 1, so 10 still count against the bound.
    const size_t back = std::min(count, beside->second);
    beside->second -= back;
    besideTotal_ -= back;
    if (beside->second == 0) beside_.erase(beside);
  }
  own->second -= count;
  used_ -= std::min(count, used_);
  if (own->second == 0) held_.erase(own);
}

void ClientShares::move(const std::string& from, const std::string& to, size_t count) {
  auto own = held_.find(from);
  if (own == held_.end() || from == to) return;
  count = std::min(count, own->second);
  if (count == 0) return;
  own->second -= count;
  if (own->second == 0) held_.erase(own);
  held_[to] += count;
}

void ClientShares::claim(const std::string& client, size_t count) {
  const size_t before = heldBy(client);
  move(std::string(), client, count);
  const size_t after = heldBy(client);
  const size_t share = shareOf(client);
  // Only what this claim added can stand beside: with a share of 5, going from 4 to 7 puts 2
  // there.
  const size_t past = after > share ? std::min(after - before, after - share) : 0;
  if (past == 0) return;
  beside_[client] += past;
  besideTotal_ += past;
}

size_t ClientShares::shareOf(const std::string& client) const {
  // A newcomer counts itself: 10 places and 3 holders give it 10 / 4 = 2.
  return whole_ / (holders() + (held_.contains(client) ? 0 : 1));
}

size_t ClientShares::heldBy(const std::string& client) const {
  auto own = held_.find(client);
  return own == held_.end() ? 0 : own->second;
}

}  // namespace nurlo
