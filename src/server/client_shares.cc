/*
 * Counts places held per client, letting those below an even share go past the whole, up to a
 * higher limit.
 */
#include "server/client_shares.h"

#include <algorithm>

namespace nurlo {

bool ClientShares::take(const std::string& client) {
  const bool fits = used_ < whole_;
  const bool belowShare = heldBy(client) < shareOf(client) && used_ < most_;
  if (!fits && !belowShare) return false;
  ++used_;
  ++held_[client];
  return true;
}

void ClientShares::give(const std::string& client, size_t count) {
  auto own = held_.find(client);
  if (own == held_.end()) return;
  // Capped at what the client holds, so returning too many can't free another client's places.
  count = std::min(count, own->second);
  own->second -= count;
  used_ -= std::min(count, used_);
  if (own->second == 0) held_.erase(own);
}

size_t ClientShares::shareOf(const std::string& client) const {
  // A newcomer counts itself: 8 places with two holders give it 8 / 3 = 2.
  return whole_ / (held_.size() + (held_.contains(client) ? 0 : 1));
}

size_t ClientShares::heldBy(const std::string& client) const {
  auto own = held_.find(client);
  return own == held_.end() ? 0 : own->second;
}

}  // namespace nurlo
