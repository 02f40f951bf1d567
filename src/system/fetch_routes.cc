/*
 * Supplies the two functions a fetch uses, one from host name to addresses and one from address to
 * socket target. system() wraps getaddrinfo and connects straight to the address given; parse()
 * replaces both with lookups in a table read from text. fromEnvironment() picks between them, and
 * only a build with NURLO_TEST_FETCH defined reads the environment.
 */
#include "system/fetch_routes.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <memory>

namespace nurlo {

namespace {

constexpr size_t kNumericHostBuffer = 1025;

std::vector<std::string> resolveWithSystem(const std::string& host, int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo may list the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags;
  addrinfo* answers = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &answers) != 0 || answers == nullptr) return {};
  std::vector<std::string> addresses;
  for (const addrinfo* entry = answers; entry != nullptr; entry = entry->ai_next) {
    char numeric[kNumericHostBuffer];
    if (getnameinfo(entry->ai_addr, entry->ai_addrlen, numeric, sizeof numeric, nullptr, 0, NI_NUMERICHOST) == 0) {
      addresses.emplace_back(numeric);
    }
  }
  freeaddrinfo(answers);
  return addresses;
}

std::optional<uint16_t> portNumber(std::string_view text) {
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so the end check refuses "80x";
  // 70000 parses but exceeds the port range.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

// "address" or "address:port", IPv6 addresses in brackets when a port follows.
std::optional<std::pair<std::string, std::optional<uint16_t>>> addressAndPort(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (text.front() == '[') {
    size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // For "[::1]:443" the bracket closes at 4, giving the address "::1" and the rest ":443".
    std::string address(text.substr(1, close - 1));
    std::string_view rest = text.substr(close + 1);
    if (rest.empty()) return std::pair{address, std::optional<uint16_t>()};
    if (rest.front() != ':') return std::nullopt;
    auto port = portNumber(rest.substr(1));
    if (!port) return std::nullopt;
    return std::pair{address, std::optional(*port)};
  }
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || text.find(':') != colon) {
    return std::pair{std::string(text), std::optional<uint16_t>()};  // a name, IPv4, or bare IPv6
  }
  auto port = portNumber(text.substr(colon + 1));
  if (!port || colon == 0) return std::nullopt;
  return std::pair{std::string(text.substr(0, colon)), std::optional(*port)};
}

struct Route {
  std::string name;
  std::string address;
  std::optional<uint16_t> port;
  FetchEndpoint target;
};

}  // namespace

FetchRoutes FetchRoutes::system() {
  return FetchRoutes{[](const std::string& host) { return resolveWithSystem(host, 0); },
                     [](const std::string& address, uint16_t port) { return std::optional(FetchEndpoint{address, port}); },
                     std::nullopt};
}

std::optional<FetchRoutes> FetchRoutes::parse(const std::string& routes) {
  auto table = std::make_shared<std::vector<Route>>();
  size_t start = 0;
  while (start <= routes.size()) {
    size_t comma = routes.find(',', start);
    std::string_view entry = std::string_view(routes).substr(start, comma - start);
    // Going one past the end stops the loop after the last entry; a trailing comma only yields an
    // empty entry, which is skipped.
    start = comma == std::string::npos ? routes.size() + 1 : comma + 1;
    if (entry.empty()) continue;
    size_t equals = entry.find('=');
    size_t at = entry.find('@');
    if (equals == std::string_view::npos || at == std::string_view::npos || at < equals || equals == 0) {
      return std::nullopt;
    }
    auto from = addressAndPort(entry.substr(equals + 1, at - equals - 1));
    auto to = addressAndPort(entry.substr(at + 1));
    // The target needs a port, while the address may go without one.
    if (!from || !to || !to->second) return std::nullopt;
    table->push_back({std::string(entry.substr(0, equals)), from->first, from->second, {to->first, *to->second}});
  }
  FetchRoutes result = system();
  // Both lambdas share ownership of the table, which therefore outlives this call and serves
  // copies of the result too.
  result.resolve = [table](const std::string& host) {
    std::vector<std::string> addresses;
    for (const Route& route : *table) {
      // An address listed twice to route two ports apart is answered once.
      if (route.name == host && std::find(addresses.begin(), addresses.end(), route.address) == addresses.end()) {
        addresses.push_back(route.address);
      }
    }
    // AI_NUMERICHOST makes getaddrinfo refuse anything but a numeric address, so no name lookup is
    // sent.
    return addresses.empty() ? resolveWithSystem(host, AI_NUMERICHOST) : addresses;
  };
  result.connect = [table](const std::string& address, uint16_t port) {
    for (const Route& route : *table) {
      if (route.address == address && (!route.port || *route.port == port)) return std::optional(route.target);
    }
    return std::optional<FetchEndpoint>();
  };
  return result;
}

FetchRoutes FetchRoutes::fromEnvironment() {
#ifdef NURLO_TEST_FETCH
  FetchRoutes routes = system();
  if (const char* text = std::getenv("NURLO_TEST_FETCH_ROUTES"); text != nullptr && *text != '\0') {
    if (auto parsed = parse(text)) routes = std::move(*parsed);
  }
  // Applied after the routes, because parse() returns a fresh object without extra anchors.
  if (const char* anchors = std::getenv("NURLO_TEST_FETCH_CA"); anchors != nullptr && *anchors != '\0') {
    routes.extraTrustAnchors = anchors;
  }
  return routes;
#else
  return system();
#endif
}

}  // namespace nurlo
