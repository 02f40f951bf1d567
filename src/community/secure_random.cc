/*
 * Draws bytes from BoringSSL, counting an unavailable library as a generator failure, and shapes
 * them into UUIDs.
 */
#include "community/secure_random.h"

#include "kit/uuid.h"
#include "support/boringssl_library.h"

namespace nurlo::SecureRandom {

bool system(std::span<uint8_t> bytes) {
  const auto& library = BoringSslLibrary::shared();
  return library && library->RAND_bytes(bytes.data(), bytes.size()) == 1;
}

std::optional<std::string> uuid(const Source& source) {
  kit::Uuid id;
  if (!source(id.bytes)) return std::nullopt;
  // Forces the version digit: 0xAB becomes 0x4B.
  id.bytes[6] = static_cast<uint8_t>((id.bytes[6] & 0x0F) | 0x40);
  // Forces the variant bits: 0xFF becomes 0xBF.
  id.bytes[8] = static_cast<uint8_t>((id.bytes[8] & 0x3F) | 0x80);
  return id.text();
}

}  // namespace nurlo::SecureRandom
