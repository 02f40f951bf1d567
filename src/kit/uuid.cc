/*
 * Writes identifiers as text, derives stable ones from text, and hashes them for containers.
 */
#include "kit/uuid.h"

namespace nurlo::kit {
namespace {

constexpr uint64_t kFnvPrime = 0x100000001b3ULL;

// Each byte is XORed in before the multiplication, which wraps modulo 2^64. The starting hash is a
// parameter so that one text can yield two different halves.
uint64_t fnv1a(std::string_view text, uint64_t hash) {
  for (unsigned char byte : text) {
    hash ^= byte;
    hash *= kFnvPrime;
  }
  return hash;
}

}  // namespace

std::string Uuid::text() const {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t index = 0; index < bytes.size(); ++index) {
    // Dashes go before bytes 4, 6, 8 and 10, and each byte gives two digits.
    if (index == 4 || index == 6 || index == 8 || index == 10) out += '-';
    out += kDigits[bytes[index] >> 4];
    out += kDigits[bytes[index] & 0xF];
  }
  return out;
}

Uuid Uuid::stable(std::string_view text) {
  const uint64_t halves[2] = {fnv1a(text, 0xcbf29ce484222325ULL), fnv1a(text, 0x9e3779b97f4a7c15ULL)};
  Uuid uuid;
  // The shift runs from 56 down to 0, so the result does not depend on the machine's byte order.
  for (size_t half = 0; half < 2; ++half)
    for (size_t index = 0; index < 8; ++index)
      uuid.bytes[half * 8 + index] = static_cast<uint8_t>(halves[half] >> (56 - 8 * index));
  return uuid;
}

}  // namespace nurlo::kit

size_t std::hash<nurlo::kit::Uuid>::operator()(const nurlo::kit::Uuid& uuid) const noexcept {
  size_t hash = 0xcbf29ce484222325ULL;
  for (uint8_t byte : uuid.bytes) hash = (hash ^ byte) * 0x100000001b3ULL;
  return hash;
}
