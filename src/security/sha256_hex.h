// The hex digest used for action fingerprints and wherever a stable,
// one-way name for a text is needed.
#pragma once

#include <string>
#include <string_view>

namespace nurlo {

// SHA-256 of the text's UTF-8 bytes: 64 lower-case hex digits.
std::string sha256Hex(std::string_view text);

}  // namespace nurlo
