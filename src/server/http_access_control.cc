#include "server/http_access_control.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>

#include <fmt/format.h>

namespace nurlo::HTTPAccessControl {

bool constantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // volatile keeps the compiler from turning the loop into an early-exit compare.
  volatile uint8_t difference = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    difference = difference | static_cast<uint8_t>(static_cast<uint8_t>(a[i]) ^ static_cast<uint8_t>(b[i]));
  }
  return difference == 0;
}

std::optional<std::vector<uint8_t>> addressBytes(std::string_view text) {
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

bool sharesPrefix(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int bits) {
  size_t whole = static_cast<size_t>(bits / 8);
  int rest = bits % 8;
  if (whole > a.size() || whole > b.size()) return false;
  if (!std::equal(a.begin(), a.begin() + static_cast<long>(whole), b.begin())) return false;
  if (rest == 0) return true;
  if (whole >= a.size() || whole >= b.size()) return false;
  auto mask = static_cast<uint8_t>(0xFF << (8 - rest));
  return (a[whole] & mask) == (b[whole] & mask);
}

bool addressMatchesAllowlist(std::string_view peer, const std::vector<std::string>& allowlist) {
  if (allowlist.empty()) return true;
  auto peerBytes = addressBytes(peer);
  if (!peerBytes) return false;
  for (const auto& entry : allowlist) {
    std::string_view text(entry);
    // One split at the first "/", empty pieces dropped.
    std::vector<std::string_view> pieces;
    if (size_t slash = text.find('/'); slash == std::string_view::npos) {
      pieces.push_back(text);
    } else {
      pieces.push_back(text.substr(0, slash));
      pieces.push_back(text.substr(slash + 1));
    }
    std::erase_if(pieces, [](std::string_view piece) { return piece.empty(); });
    if (pieces.empty()) continue;
    auto entryBytes = addressBytes(pieces[0]);
    if (!entryBytes || entryBytes->size() != peerBytes->size()) continue;
    const int maxBits = static_cast<int>(entryBytes->size() * 8);
    int bits = maxBits;
    if (pieces.size() == 2) {
      std::string_view prefix = pieces[1];
      auto [end, error] = std::from_chars(prefix.data(), prefix.data() + prefix.size(), bits);
      if (error != std::errc() || end != prefix.data() + prefix.size() || bits < 0 || bits > maxBits) continue;
    }
    if (sharesPrefix(*peerBytes, *entryBytes, bits)) return true;
  }
  return false;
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
