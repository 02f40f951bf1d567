/*
 * Hashes a text in one call to BoringSSL's SHA256 and spells the digest out as hex.
 */
#include "security/sha256_hex.h"

#include "support/boringssl_library.h"

namespace nurlo {

namespace {
const BoringSslLibrary& lib() { return BoringSslLibrary::require(); }
}  // namespace

std::string sha256Hex(std::string_view text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  lib().SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * SHA256_DIGEST_LENGTH);
  for (unsigned char byte : digest) {
    // High half first, so the byte 0xA7 becomes "a7" and 32 bytes give 64 digits.
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0x0F]);
  }
  return hex;
}

}  // namespace nurlo
