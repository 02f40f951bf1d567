#include "ui/components/deck_status_line.h"

#include <random>

namespace nurlo::ui {

namespace {
// Identity within the process is all a line's id is for; lines are made on
// the main thread only.
kit::Uuid freshId() {
  static std::mt19937_64 generator{std::random_device{}()};
  kit::Uuid uuid;
  for (size_t i = 0; i < uuid.bytes.size(); i += 8) {
    const uint64_t bits = generator();
    for (size_t j = 0; j < 8; ++j) uuid.bytes[i + j] = static_cast<uint8_t>(bits >> (8 * j));
  }
  uuid.bytes[6] = static_cast<uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);  // version 4
  uuid.bytes[8] = static_cast<uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return uuid;
}
}  // namespace

DeckStatusLine::DeckStatusLine(std::string label, AgentStatusTone tone, std::string symbol)
    : id(freshId()), label(std::move(label)), tone(tone), symbol(std::move(symbol)) {}

}  // namespace nurlo::ui
