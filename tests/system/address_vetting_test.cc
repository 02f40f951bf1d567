/*
 * Pins down which address strings count as private or local and which pass as public. Two tables
 * run through the same predicate, with the failing address printed, and a last test gives raw
 * bytes to the IPv4 check. The tables hold both sides of several range edges, so a moved boundary
 * shows up in one of them.
 */
#include "system/address_vetting.h"

#include <gtest/gtest.h>

namespace nurlo {
namespace {

TEST(AddressVetting, RefusesLocalPrivateAndEmbeddedPrivateAddresses) {
  // An embedded IPv4 address is judged too: 64:ff9b::a00:1 ends in 0a00:0001, which is 10.0.0.1.
  // The 2001:0: form stores its last 32 bits inverted, so f5ff:fffe also yields 10.0.0.1.
  // Unparsable text counts as private.
  for (const char* address : {"127.0.0.1", "10.1.2.3", "169.254.169.254", "100.64.0.1", "192.0.2.1", "192.168.1.1",
                              "172.16.0.1", "198.18.0.1", "198.19.255.255", "224.0.0.1", "255.255.255.255", "0.0.0.0",
                              "::1", "::", "fd00::1", "fc00::1", "fe80::1%eth0", "febf::1", "ff02::1",
                              "::ffff:10.0.0.1", "::ffff:127.0.0.1", "64:ff9b::a00:1", "64:ff9b::7f00:1",
                              "64:ff9b:1::808:808", "2002:a00:1::", "2002:7f00:1::1", "::7f00:1", "::a00:1",
                              "::ffff:0:a00:1", "fec0::1", "2001:0:a00:1::808:808", "2001:0:808:808::f5ff:fffe",
                              "not an address", "", "%eth0", "1.2.3", "1.2.3.4.5"}) {
    EXPECT_TRUE(AddressVetting::isPrivateOrLocalAddress(address)) << address;
  }
}

TEST(AddressVetting, LetsPublicAddressesThrough) {
  for (const char* address : {"100.128.0.1", "100.63.255.255", "172.32.0.1", "172.15.0.1", "198.20.0.1",
                              "198.51.100.7", "203.0.113.5", "192.88.99.1", "8.8.8.8", "169.253.0.1", "2001:db8::1", "2606:4700::1111",
                              "::ffff:8.8.8.8", "64:ff9b::808:808", "2002:808:808::1", "2001:0:808:808::f7f7:f7f7"}) {
    EXPECT_FALSE(AddressVetting::isPrivateOrLocalAddress(address)) << address;
  }
}

TEST(AddressVetting, AByteListNotFourLongCountsAsPrivate) {
  const uint8_t three[] = {8, 8, 8};
  const uint8_t four[] = {8, 8, 8, 8};
  EXPECT_TRUE(AddressVetting::isPrivateIPv4(three));
  EXPECT_FALSE(AddressVetting::isPrivateIPv4(four));
}

}  // namespace
}  // namespace nurlo
