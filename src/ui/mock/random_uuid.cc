/*
 * Fills the bytes from a per-thread engine, so callers on different threads need no lock, and then
 * stamps the version and variant bits.
 */
#include "ui/mock/random_uuid.h"

#include <random>

namespace nurlo::ui {

kit::Uuid randomUuid() {
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  kit::Uuid uuid;
  for (size_t i = 0; i < uuid.bytes.size(); i += 8) {
    uint64_t word = engine();
    for (size_t j = 0; j < 8; ++j) uuid.bytes[i + j] = static_cast<uint8_t>(word >> (8 * j));
  }
  // 0xAB becomes 0x4B here.
  uuid.bytes[6] = static_cast<uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);
  uuid.bytes[8] = static_cast<uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);
  return uuid;
}

}  // namespace nurlo::ui
