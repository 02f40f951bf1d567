// Random bytes for salts and identifiers, from a source tests can replace to
// see what happens when the generator fails.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace nurlo::SecureRandom {

// Fills the bytes; false when the generator could not.
using Source = std::function<bool(std::span<uint8_t>)>;

// The system's cryptographically secure generator.
bool system(std::span<uint8_t> bytes);

// A random (version 4) UUID in its 36-character upper-case form; none when
// the source fails.
std::optional<std::string> uuid(const Source& source);

}  // namespace nurlo::SecureRandom
