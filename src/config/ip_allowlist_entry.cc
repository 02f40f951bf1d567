/*
 * Turns the text of an address or network into raw bytes and a count of leading bits, so that
 * different spellings of one address compare equal. IPAllowlistEntry::parse splits off the prefix
 * length and leaves the address to ipAddressBytes, whose byte count then sets the longest prefix
 * allowed. Neither keeps any state, and both report bad text as none.
 */
#include "config/ip_allowlist_entry.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <charconv>
#include <string>

namespace nurlo {

std::optional<std::vector<uint8_t>> ipAddressBytes(std::string_view text) {
  // The first non-empty piece before a "%": "fe80::1%en0" is fe80::1.
  std::string address(text);
  size_t start = address.find_first_not_of('%');
  if (start != std::string::npos) {
    size_t end = address.find('%', start);
    address = address.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
  in_addr v4{};
  if (::inet_pton(AF_INET, address.c_str(), &v4) == 1) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&v4.s_addr);
    return std::vector<uint8_t>(bytes, bytes + 4);
  }
  in6_addr v6{};
  if (::inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
    const uint8_t* bytes = v6.s6_addr;
    bool mapped = std::all_of(bytes, bytes + 10, [](uint8_t b) { return b == 0; }) && bytes[10] == 255 &&
                  bytes[11] == 255;
    if (mapped) return std::vector<uint8_t>(bytes + 12, bytes + 16);
    return std::vector<uint8_t>(bytes, bytes + 16);
  }
  return std::nullopt;
}

std::optional<IPAllowlistEntry> IPAllowlistEntry::parse(std::string_view text) {
  // One split at the first "/", empty pieces dropped.
  std::vector<std::string_view> pieces;
  if (size_t slash = text.find('/'); slash == std::string_view::npos) {
    pieces.push_back(text);
  } else {
    pieces.push_back(text.substr(0, slash));
    pieces.push_back(text.substr(slash + 1));
  }
  std::erase_if(pieces, [](std::string_view piece) { return piece.empty(); });
  if (pieces.empty()) return std::nullopt;
  auto bytes = ipAddressBytes(pieces[0]);
  if (!bytes) return std::nullopt;
  const int maxBits = static_cast<int>(bytes->size() * 8);
  // Without a prefix the whole address must match: 32 bits for IPv4, 128 for IPv6.
  int bits = maxBits;
  if (pieces.size() == 2) {
    std::string_view prefix = pieces[1];
    // Digits only: from_chars would take a sign, and "-0" would admit every
    // address.
    if (!std::all_of(prefix.begin(), prefix.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    auto [end, error] = std::from_chars(prefix.data(), prefix.data() + prefix.size(), bits);
    if (error != std::errc() || end != prefix.data() + prefix.size() || bits < 0 || bits > maxBits) {
      return std::nullopt;
    }
  }
  return IPAllowlistEntry{std::move(*bytes), bits};
}

}  // namespace nurlo
