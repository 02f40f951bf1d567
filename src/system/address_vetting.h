// Tells whether a numeric address lies on the local or private network, the
// part of the network a page fetch must never reach into.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace nurlo::AddressVetting {

// This network, private, loopback, link-local, shared (100.64.0.0/10), the
// IETF block 192.0.0.0/16 (192.0.2.0/24 among it), benchmarking
// (198.18.0.0/15), multicast or reserved (224.0.0.0 and above); a byte list
// that is not 4 long counts as private. Every other address is public,
// the documentation ranges 198.51.100.0/24 and 203.0.113.0/24 included.
bool isPrivateIPv4(std::span<const uint8_t> bytes);

// A numeric IPv4 or IPv6 text (an IPv6 zone suffix after "%" is ignored).
// What does not parse counts as local. IPv6 forms that carry an IPv4
// address (mapped, compatible, translated, NAT64, 6to4, Teredo) are judged by
// the IPv4 address they carry.
bool isPrivateOrLocalAddress(std::string_view address);

}  // namespace nurlo::AddressVetting
