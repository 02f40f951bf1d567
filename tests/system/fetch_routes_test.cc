/*
 * Covers a route table that replaces name lookup and redirects connections. Parsing turns text
 * into routes or fails; resolve then maps a name to its listed addresses, and connect maps an
 * address and port to the endpoint to dial.
 */
#include "system/fetch_routes.h"

#include <gtest/gtest.h>

namespace nurlo {
namespace {

TEST(FetchRoutes, ResolvesListedNamesAndRoutesListedAddresses) {
  auto routes = FetchRoutes::parse(
      "public.test=203.0.113.5:80@127.0.0.1:8080,public.test=203.0.113.5:443@127.0.0.1:8443,"
      "public.test=[2001:db8::5]@[::1]:9000,other.test=203.0.113.6@127.0.0.1:7000");
  ASSERT_TRUE(routes);
  EXPECT_EQ(routes->resolve("public.test"), (std::vector<std::string>{"203.0.113.5", "2001:db8::5"}));
  EXPECT_EQ(routes->resolve("other.test"), std::vector<std::string>{"203.0.113.6"});
  EXPECT_EQ(routes->resolve("10.0.0.1"), std::vector<std::string>{"10.0.0.1"});
  // A literal address needs no route to resolve and comes back in normalized lower case.
  EXPECT_EQ(routes->resolve("::FFFF:10.0.0.1"), std::vector<std::string>{"::ffff:10.0.0.1"});
  EXPECT_EQ(routes->resolve("localhost"), std::vector<std::string>{});  // names are not looked up
  EXPECT_EQ(routes->connect("203.0.113.5", 80), (FetchEndpoint{"127.0.0.1", 8080}));
  EXPECT_EQ(routes->connect("203.0.113.5", 443), (FetchEndpoint{"127.0.0.1", 8443}));
  EXPECT_EQ(routes->connect("203.0.113.5", 81), std::nullopt);  // nothing unrouted leaves the machine
  EXPECT_EQ(routes->connect("8.8.8.8", 80), std::nullopt);
  EXPECT_EQ(routes->connect("2001:db8::5", 80), (FetchEndpoint{"::1", 9000}));
  EXPECT_EQ(routes->connect("203.0.113.6", 1), (FetchEndpoint{"127.0.0.1", 7000}));
}

TEST(FetchRoutes, RefusesMalformedRoutes) {
  // Among the faults are a missing target, an empty name, a target without a port, and 99999,
  // above the 65535 limit.
  for (const char* text : {"public.test", "public.test=1.2.3.4", "=1.2.3.4@127.0.0.1:1", "a=1.2.3.4@127.0.0.1",
                           "a=1.2.3.4@127.0.0.1:99999", "a=1.2.3.4:x@127.0.0.1:1", "a=[::1@127.0.0.1:1"}) {
    EXPECT_FALSE(FetchRoutes::parse(text)) << text;
  }
}

}  // namespace
}  // namespace nurlo
