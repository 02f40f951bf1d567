// Who may use the HTTP host: the IP allow-list checked when a connection is
// accepted, and the constant-time comparison behind the bearer key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nurlo::HTTPAccessControl {

// Equality of the UTF-8 bytes; equal lengths are compared without an early exit.
bool constantTimeEquals(std::string_view a, std::string_view b);

// 4 bytes for IPv4 and IPv4-mapped IPv6 addresses, 16 for other IPv6
// addresses; a zone ("%en0") is ignored. None when the text is no address.
std::optional<std::vector<uint8_t>> addressBytes(std::string_view text);

// Whether the first `bits` bits of both arrays agree.
bool sharesPrefix(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int bits);

// Entries are addresses or address/prefix networks; entries that do not
// parse are skipped. An empty list admits everyone.
bool addressMatchesAllowlist(std::string_view peer, const std::vector<std::string>& allowlist);

// The line to log for a peer the allow-list refused: the first refusal of
// each address in this process, up to a bound on the addresses remembered
// (whose crossing is said once); none for the rest.
std::optional<std::string> refusalNotice(std::string_view peer, const std::vector<std::string>& allowlist);

// The origins of pages served by a listener on `host` itself: its scheme,
// each name or address it answers on and its port (left out too where it is
// the scheme's default, as browsers leave it out). A listener on every
// address (0.0.0.0, ::) answers on each address of this machine's
// interfaces, on localhost and on the machine's name.
std::vector<std::string> listenerOrigins(const std::string& host, int port, bool tls);

}  // namespace nurlo::HTTPAccessControl
