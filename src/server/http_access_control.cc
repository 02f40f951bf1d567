/*
 * Decides by IP address which peers are admitted, words the log line for those turned away, and
 * lists the origins a listener's own pages can have. Matching works on raw bytes: the peer and
 * each allow-list entry are parsed, then compared by prefix, so different spellings of one address
 * agree. The refusal log keeps process-wide state behind a mutex; the other functions keep nothing
 * between calls.
 */
#include "server/http_access_control.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>

#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "config/ip_allowlist_entry.h"
#include "support/thread_annotations.h"

namespace nurlo::HTTPAccessControl {

bool constantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // volatile keeps the compiler from turning the loop into an early-exit compare.
  volatile uint8_t difference = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    // Differing bits are only ever added, so one unequal byte anywhere leaves the result nonzero
    // to the end.
    difference = difference | static_cast<uint8_t>(static_cast<uint8_t>(a[i]) ^ static_cast<uint8_t>(b[i]));
  }
  return difference == 0;
}

std::optional<std::vector<uint8_t>> addressBytes(std::string_view text) { return ipAddressBytes(text); }

// Whole bytes are compared first, then the leading bits of the next one. For 20 bits that is 2
// bytes and the top 4 bits of the third, under the mask 0xF0.
bool sharesPrefix(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int bits) {
  size_t whole = static_cast<size_t>(bits / 8);
  int rest = bits % 8;
  if (whole > a.size() || whole > b.size()) return false;
  if (!std::equal(a.begin(), a.begin() + static_cast<long>(whole), b.begin())) return false;
  // Must come before the next byte is looked at: for 32 bits of an IPv4 address there is no fifth
  // byte.
  if (rest == 0) return true;
  if (whole >= a.size() || whole >= b.size()) return false;
  auto mask = static_cast<uint8_t>(0xFF << (8 - rest));
  return (a[whole] & mask) == (b[whole] & mask);
}

bool addressMatchesAllowlist(std::string_view peer, const std::vector<std::string>& allowlist) {
  if (allowlist.empty()) return true;
  auto peerBytes = addressBytes(peer);
  // With a list in force, a peer whose text is no address is refused.
  if (!peerBytes) return false;
  for (const auto& text : allowlist) {
    auto entry = IPAllowlistEntry::parse(text);
    // The sizes must agree first: a prefix of 0 bits compares nothing and would otherwise match
    // peers of the other address family too.
    if (entry && entry->bytes.size() == peerBytes->size() && sharesPrefix(*peerBytes, entry->bytes, entry->bits)) {
      return true;
    }
  }
  return false;
}

namespace {

// Enough for every peer of a network that is meant to reach this host; a
// flood from many addresses stops being logged there.
constexpr size_t kRememberedRefusals = 1024;

struct RefusedPeers {
  Mutex mutex;
  std::set<std::string> addresses GUARDED_BY(mutex);
  bool full GUARDED_BY(mutex) = false;
};

RefusedPeers& refusedPeers() {
  static RefusedPeers peers;
  return peers;
}

}  // namespace

std::optional<std::string> refusalNotice(std::string_view peer, const std::vector<std::string>& allowlist) {
  RefusedPeers& refused = refusedPeers();
  MutexLock lock(refused.mutex);
  if (refused.full || refused.addresses.contains(std::string(peer))) return std::nullopt;
  // The 1025th distinct address gets the closing notice instead of its own line and is not stored;
  // from then on full silences every call.
  if (refused.addresses.size() == kRememberedRefusals) {
    refused.full = true;
    return fmt::format("More than {} addresses outside the IP allow-list tried to connect; further refusals are not "
                       "logged.",
                       kRememberedRefusals);
  }
  refused.addresses.emplace(peer);
  return fmt::format("Refused a connection from {}: it is not in the IP allow-list ({}).", peer,
                     fmt::join(allowlist, ", "));
}

namespace {

// An interface address as a URL writes it: IPv6 in brackets, without a zone.
std::optional<std::string> urlAddress(const sockaddr* address) {
  std::array<char, INET6_ADDRSTRLEN> text{};
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    if (!::inet_ntop(AF_INET, &v4->sin_addr, text.data(), text.size())) return std::nullopt;
    return std::string(text.data());
  }
  if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    if (!::inet_ntop(AF_INET6, &v6->sin6_addr, text.data(), text.size())) return std::nullopt;
    return fmt::format("[{}]", text.data());
  }
  // Interfaces also report other families, such as link-layer addresses; these have no place in a
  // URL and the caller skips them.
  return std::nullopt;
}

}  // namespace

std::vector<std::string> listenerOrigins(const std::string& host, int port, bool tls) {
  std::vector<std::string> hosts;
  const bool everyV4 = host == "0.0.0.0" || host.empty();
  const bool everyV6 = host == "::" || host == "[::]";
  if (everyV4 || everyV6) {
    hosts.push_back("localhost");
    hosts.push_back("127.0.0.1");
    if (everyV6) hosts.push_back("[::1]");
    std::array<char, 256> name{};
    // The last byte is held back and stays zero, so a name cut short is still terminated.
    if (::gethostname(name.data(), name.size() - 1) == 0 && name[0] != '\0') hosts.emplace_back(name.data());
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) == 0) {
      for (const ifaddrs* entry = interfaces; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr) continue;
        // A socket on :: takes IPv4 connections too.
        if (entry->ifa_addr->sa_family == AF_INET6 && !everyV6) continue;
        if (auto address = urlAddress(entry->ifa_addr)) hosts.push_back(std::move(*address));
      }
      ::freeifaddrs(interfaces);
    }
  } else if (host.find(':') != std::string::npos && !host.starts_with("[")) {
    // A bare IPv6 address needs brackets, or its colons would run into the port: ::1 becomes
    // [::1].
    hosts.push_back("[" + host + "]");
  } else {
    hosts.push_back(host);
  }
  const std::string scheme = tls ? "https" : "http";
  const bool defaultPort = port == (tls ? 443 : 80);
  std::vector<std::string> origins;
  for (const auto& name : hosts) {
    origins.push_back(scheme + "://" + name + ":" + std::to_string(port));
    if (defaultPort) origins.push_back(scheme + "://" + name);
  }
  return origins;
}

}  // namespace nurlo::HTTPAccessControl
