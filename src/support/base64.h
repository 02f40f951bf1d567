// Standard Base64 (RFC 4648, with padding, no line breaks), for binary data
// carried in JSON such as image content.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace nurlo::Base64 {

std::string encode(std::span<const uint8_t> bytes);

}  // namespace nurlo::Base64
