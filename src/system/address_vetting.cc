#include "system/address_vetting.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <string>

namespace nurlo::AddressVetting {

namespace {

bool allZero(std::span<const uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

bool privateIPv4At(const std::array<uint8_t, 16>& bytes, size_t first) {
  return isPrivateIPv4(std::span<const uint8_t>(bytes).subspan(first, 4));
}

bool isPrivateIPv6(const std::array<uint8_t, 16>& b) {
  std::span<const uint8_t> all(b);
  if (b[0] == 0 && b[1] == 0x64 && b[2] == 0xff && b[3] == 0x9b) {
    // NAT64: the local-use prefix 64:ff9b:1::/48 translates into whatever the
    // local network chooses, so it is refused whole; the well-known prefix
    // 64:ff9b::/96 carries the IPv4 address last.
    if (b[4] == 0 && b[5] == 1) return true;
    return privateIPv4At(b, 12);
  }
  if (b[0] == 0) {
    // ::a.b.c.d (compatible; :: and ::1 land on 0.0.0.0 and 0.0.0.1),
    // ::ffff:a.b.c.d (mapped) and ::ffff:0:a.b.c.d (translated).
    if (allZero(all.subspan(0, 12))) return privateIPv4At(b, 12);
    if (allZero(all.subspan(0, 10)) && b[10] == 0xff && b[11] == 0xff) return privateIPv4At(b, 12);
    if (allZero(all.subspan(0, 8)) && b[8] == 0xff && b[9] == 0xff && b[10] == 0 && b[11] == 0) {
      return privateIPv4At(b, 12);
    }
    return false;
  }
  if (b[0] == 0xfc || b[0] == 0xfd) return true;              // fc00::/7, unique local
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return true;     // fe80::/10, link-local
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0) return true;     // fec0::/10, the old site-local
  if (b[0] == 0xff) return true;                              // ff00::/8, multicast
  if (b[0] == 0x20 && b[1] == 0x02) return privateIPv4At(b, 2);  // 2002::/16, 6to4
  if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0 && b[3] == 0) {
    // 2001::/32, Teredo: the server's address, then the client's inverted.
    std::array<uint8_t, 4> client{};
    for (size_t i = 0; i < 4; ++i) client[i] = static_cast<uint8_t>(~b[12 + i]);
    return privateIPv4At(b, 4) || isPrivateIPv4(client);
  }
  return false;
}

}  // namespace

bool isPrivateIPv4(std::span<const uint8_t> bytes) {
  if (bytes.size() != 4) return true;
  uint8_t b0 = bytes[0];
  uint8_t b1 = bytes[1];
  if (b0 == 0 || b0 == 10 || b0 == 127) return true;
  if (b0 == 100 && b1 >= 64 && b1 <= 127) return true;
  if (b0 == 169 && b1 == 254) return true;
  if (b0 == 172 && b1 >= 16 && b1 <= 31) return true;
  if (b0 == 192 && (b1 == 0 || b1 == 168)) return true;
  if (b0 == 198 && (b1 == 18 || b1 == 19)) return true;
  return b0 >= 224;
}

bool isPrivateOrLocalAddress(std::string_view address) {
  std::string text(address.substr(0, address.find('%')));
  if (text.empty()) text = std::string(address);
  std::array<uint8_t, 4> v4{};
  if (inet_pton(AF_INET, text.c_str(), v4.data()) == 1) return isPrivateIPv4(v4);
  std::array<uint8_t, 16> v6{};
  if (inet_pton(AF_INET6, text.c_str(), v6.data()) != 1) return true;
  return isPrivateIPv6(v6);
}

}  // namespace nurlo::AddressVetting
