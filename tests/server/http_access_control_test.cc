/*
 * Pins down the HTTP access rules: byte-wise secret comparison, parsing of peer addresses,
 * allowlist matching, and bearer key checks that answer with a 401 JSON-RPC error. The address and
 * bearer rules run from tables of cases, so a new rule is usually one more row. No state is shared
 * between tests.
 */
#include "server/http_access_control.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "server/bearer_key_validator.h"

namespace nurlo {
namespace {

using HTTPAccessControl::addressBytes;
using HTTPAccessControl::addressMatchesAllowlist;
using HTTPAccessControl::constantTimeEquals;

TEST(ConstantTimeEquals, ComparesBytes) {
  EXPECT_TRUE(constantTimeEquals("", ""));
  EXPECT_TRUE(constantTimeEquals("s3cret", "s3cret"));
  EXPECT_FALSE(constantTimeEquals("s3cret", "s3creT"));
  // A strict prefix must not match, so a difference in length alone is enough to refuse.
  EXPECT_FALSE(constantTimeEquals("s3cret", "s3cret "));
  EXPECT_TRUE(constantTimeEquals("clé", "clé"));
}

TEST(AddressBytes, ReadsBothFamiliesMappedAddressesAndZones) {
  // An IPv4 address yields four bytes in network order. The mapped IPv6 form below reduces to the
  // same four, so one allowlist entry covers a peer seen either way.
  EXPECT_EQ(addressBytes("10.1.2.3"), (std::vector<uint8_t>{10, 1, 2, 3}));
  EXPECT_EQ(addressBytes("::ffff:127.0.0.1"), (std::vector<uint8_t>{127, 0, 0, 1}));
  EXPECT_EQ(addressBytes("fe80::1%en0"), addressBytes("fe80::1"));
  EXPECT_EQ(addressBytes("::1")->size(), 16u);
  EXPECT_FALSE(addressBytes("localhost"));
  EXPECT_FALSE(addressBytes("10.0.0"));
  EXPECT_FALSE(addressBytes(""));
}

TEST(AddressMatchesAllowlist, AppliesEntriesAndPrefixes) {
  struct Case {
    std::vector<std::string> list;
    std::string peer;
    bool admitted;
  };
  const Case cases[] = {
      {{}, "203.0.113.9", true},
      {{"127.0.0.1"}, "127.0.0.1", true},
      {{"127.0.0.1"}, "::ffff:127.0.0.1", true},
      {{"127.0.0.1"}, "::1", false},
      {{"10.0.0.0/8"}, "10.255.1.2", true},
      {{"10.0.0.0/8"}, "11.0.0.1", false},
      {{"10.0.0.0/33"}, "10.0.0.0", false},
      {{"10.0.0.0/x"}, "10.0.0.0", false},
      {{"10.0.0.0/-1"}, "10.0.0.0", false},
      {{"10.0.0.1/-0"}, "192.0.2.1", false},  // a sign is no digit: not a prefix of 0
      {{"10.0.0.1/+0"}, "192.0.2.1", false},
      {{"10.0.0.1/ 8"}, "10.0.0.1", false},
      {{"10.0.0.0/"}, "10.0.0.0", true},  // an empty prefix piece is dropped: the address alone
      {{"192.168.1.0/20"}, "192.168.0.1", true},
      {{"192.168.1.0/20"}, "192.168.15.254", true},
      {{"192.168.1.0/20"}, "192.168.16.1", false},
      {{"fe80::/10"}, "fe80::1", true},
      {{"fe80::1%en0"}, "fe80::1", true},
      {{"::/0"}, "2001:db8::5", true},
      {{"::/0"}, "192.0.2.1", false},
      {{"0.0.0.0/0"}, "192.0.2.1", true},
      {{"::ffff:10.0.0.0/104"}, "10.0.0.0", false},
      {{"::ffff:10.0.0.0"}, "10.0.0.0", true},
      {{"", "/", "garbage", "127.0.0.1"}, "127.0.0.1", true},
      {{"127.0.0.1"}, "not an address", false},
  };
  for (const auto& c : cases) {
    // Rows have no names, so the peer and list are printed to identify the failing one.
    EXPECT_EQ(addressMatchesAllowlist(c.peer, c.list), c.admitted) << c.peer << " against " << ::testing::PrintToString(c.list);
  }
}

TEST(BearerKeyValidator, AcceptsTheSchemeInAnyCaseAndOnlyTheExactKey) {
  BearerKeyValidator validator("k3y");
  struct Case {
    std::optional<std::string> authorization;
    std::optional<std::string> detail;  // none: passes
  };
  const std::string missing = "Missing Authorization header. This server requires Authorization: Bearer <key>.";
  const std::string invalid = "Invalid bearer token.";
  // Only an absent header gets the missing text; any other mismatch is invalid. Exactly one space
  // separates scheme and key, so a second space counts against the key.
  const Case cases[] = {
      {std::nullopt, missing},   {"Bearer k3y", std::nullopt}, {"bearer k3y", std::nullopt},
      {"BEARER k3y", std::nullopt}, {"bearer K3Y", invalid},   {"Bearer  k3y", invalid},
      {"Bearer k3y ", invalid},  {"Basic azN5", invalid},      {"Bearer K3Y", invalid},
      {"Bearer ", invalid},      {"Bearer", invalid},          {"Bearerk3y", invalid},
  };
  for (const auto& c : cases) {
    mcp::HTTPRequest request{.method = "POST", .headers = {}, .body = std::nullopt, .path = "/mcp"};
    if (c.authorization) request.addHeader("authorization", *c.authorization);
    auto refusal = validator.validate(request, {});
    // A mismatch ends the test here, because the lines below dereference both optionals.
    ASSERT_EQ(refusal.has_value(), c.detail.has_value()) << c.authorization.value_or("(none)");
    if (!refusal) continue;
    EXPECT_EQ(refusal->status, 401);
    EXPECT_EQ(refusal->headers, (mcp::HTTPResponse::Headers{{"Content-Type", "application/json"}}));
    auto body = nlohmann::json::parse(refusal->body);
    EXPECT_EQ(body["error"]["code"], -32600);
    EXPECT_EQ(body["error"]["message"], "Invalid Request: " + *c.detail);
    // The request carries no body, so there is no id to echo.
    EXPECT_TRUE(body["id"].is_null());
  }
}

}  // namespace
}  // namespace nurlo
