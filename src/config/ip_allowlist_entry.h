// One entry of the HTTP host's IP allow-list, an address or a network, read
// the one way both the configuration's checks and the host's matching read it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace nurlo {

struct IPAllowlistEntry {
  std::vector<uint8_t> bytes;  // 4 for IPv4 (mapped IPv6 included), else 16
  int bits = 0;                // how many leading bits a peer must share

  // An address alone, or an address, "/" and a prefix length no longer than
  // the address; none for anything else, which could match no peer.
  static std::optional<IPAllowlistEntry> parse(std::string_view text);

  bool operator==(const IPAllowlistEntry&) const = default;
};

// 4 bytes for IPv4 and IPv4-mapped IPv6 addresses, 16 for other IPv6
// addresses; a zone ("%en0") is ignored. None when the text is no address.
std::optional<std::vector<uint8_t>> ipAddressBytes(std::string_view text);

}  // namespace nurlo
