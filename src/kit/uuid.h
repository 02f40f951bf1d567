// A 128-bit identifier of the dashboard's rows, and the stable one made from
// a text, the same in every process, run and build.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace nurlo::kit {

struct Uuid {
  std::array<uint8_t, 16> bytes{};

  bool operator==(const Uuid&) const = default;

  // 8-4-4-4-12 upper-case hexadecimal digits.
  std::string text() const;

  // Two FNV-1a 64-bit hashes of the text's UTF-8 bytes as they are (no
  // normalisation, no case folding), one from the FNV offset basis and one
  // from the golden-ratio constant, written most significant byte first. No
  // version or variant bits are set.
  static Uuid stable(std::string_view text);
};

}  // namespace nurlo::kit

template <>
struct std::hash<nurlo::kit::Uuid> {
  size_t operator()(const nurlo::kit::Uuid& uuid) const noexcept;
};
