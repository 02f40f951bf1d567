/*
 * Builds the whole PNG in memory and writes it in one go. Pixel rows, each behind a filter byte,
 * go into a zlib stream of stored blocks, which becomes the data chunk between the header and end
 * chunks. PNG fields and the zlib checksum are big-endian, while the stored block lengths are
 * little-endian.
 */
#include "testing/png_file.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <vector>

namespace nurlo::testing {
namespace {

// The inversions on entry and exit cancel out between calls, so passing a result back as `crc`
// continues the sum over further bytes.
uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// The length counts the data alone, but the checksum also covers the four type bytes. An empty
// chunk therefore has length 0 and still a checksum over its type.
void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  put32(out, static_cast<uint32_t>(data.size()));
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  put32(out, crc32(body.data(), body.size()));
}

}  // namespace

bool writePng(const std::string& path, const Image& image) {
  if (image.empty()) return false;
  std::vector<uint8_t> raw;
  // A 2 by 2 image has rows of 8 bytes, so `raw` ends up with 18: two rows and their filter bytes.
  const size_t row = static_cast<size_t>(image.width) * 4;
  for (int y = 0; y < image.height; ++y) {
    raw.push_back(0);  // no filter
    raw.insert(raw.end(), image.rgba.begin() + static_cast<std::ptrdiff_t>(y * row),
               image.rgba.begin() + static_cast<std::ptrdiff_t>((y + 1) * row));
  }
  // A zlib stream of stored blocks.
  std::vector<uint8_t> z{0x78, 0x01};
  // A stored block's length has 16 bits, hence the step. 70000 bytes become a block of 65535 and a
  // last one of 4465.
  for (size_t at = 0; at < raw.size() || raw.empty(); at += 65535) {
    const size_t n = std::min<size_t>(65535, raw.size() - at);
    // Only the last block carries the final flag, which ends the stream.
    z.push_back(at + n >= raw.size() ? 1 : 0);
    z.push_back(static_cast<uint8_t>(n));
    z.push_back(static_cast<uint8_t>(n >> 8));
    // The format repeats the length with its bits inverted.
    z.push_back(static_cast<uint8_t>(~n));
    z.push_back(static_cast<uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    if (raw.empty()) break;
  }
  // Adler-32 over the bytes before they were split into blocks, so block headers must not enter
  // it.
  uint32_t a = 1, b = 0;
  for (uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  put32(z, b << 16 | a);

  std::vector<uint8_t> header;
  put32(header, static_cast<uint32_t>(image.width));
  put32(header, static_cast<uint32_t>(image.height));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA
  std::vector<uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  chunk(out, "IHDR", header);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", {});
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return static_cast<bool>(file);
}

}  // namespace nurlo::testing
