// Tells whether a numeric address lies on the local or private network, the
// part of the network a page fetch must never reach into.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace nurlo::AddressVetting {

// Private, loopback, link-local, shared, documentation, benchmarking,
// multicast or reserved; a byte list that is not 4 long counts as private.
bool isPrivateIPv4(std::span<const uint8_t> bytes);

// A numeric IPv4 or IPv6 text (an IPv6 zone suffix after "%" is ignored).
// What does not parse counts as local. IPv6 forms that carry an IPv4
// address (mapped, compatible, translated, NAT64, 6to4, Teredo) are judged by
// the IPv4 address they carry.
bool isPrivateOrLocalAddress(std::string_view address);

}  // namespace nurlo::AddressVetting
