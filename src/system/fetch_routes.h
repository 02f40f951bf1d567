// Where a page fetch looks up host names and where its socket goes for a
// vetted address: the system's resolver and a direct connection by default.
// Tests swap both to reach servers on 127.0.0.1 while the address vetting
// runs unchanged on what the resolver answers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nurlo {

struct FetchEndpoint {
  std::string address;  // numeric
  uint16_t port = 0;
  bool operator==(const FetchEndpoint&) const = default;
};

struct FetchRoutes {
  // Host name → numeric addresses in the resolver's order; empty when the
  // name does not resolve.
  using Resolver = std::function<std::vector<std::string>(const std::string& host)>;
  // Vetted address and port → where the socket connects; none when it may
  // not connect anywhere.
  using Connector = std::function<std::optional<FetchEndpoint>(const std::string& address, uint16_t port)>;

  Resolver resolve;
  Connector connect;
  // A PEM file of certificates trusted beside the system's bundle.
  std::optional<std::string> extraTrustAnchors;

  // getaddrinfo (no service, any family, stream sockets) turned into numeric
  // texts, and a direct connection.
  static FetchRoutes system();

  // Routes such as "public.test=203.0.113.5@127.0.0.1:8080", comma
  // separated: the name resolves to the address (a name listed twice gets
  // both, in order), and the address connects to the target. The address may
  // carry the port it is reached on ("203.0.113.5:443@127.0.0.1:8443", IPv6
  // in brackets) to route ports apart. Nothing else leaves the machine:
  // names not listed resolve only when they are numeric addresses, and
  // addresses not listed do not connect. None when the text is malformed.
  static std::optional<FetchRoutes> parse(const std::string& routes);

  // The system's routes, or, in a build made with the test switch, those of
  // NURLO_TEST_FETCH_ROUTES with NURLO_TEST_FETCH_CA trusted as well.
  static FetchRoutes fromEnvironment();
};

}  // namespace nurlo
