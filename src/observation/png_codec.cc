#include "observation/png_codec.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <string>

#include "support/system_library.h"

namespace nurlo::PngCodec {

namespace {

// libpng's simplified interface reads, opened when an image is first decoded.
struct PngLibrary {
  decltype(&::png_image_begin_read_from_memory) begin_read_from_memory;
  decltype(&::png_image_finish_read) finish_read;
  decltype(&::png_image_free) free;
};

const PngLibrary* library() {
  static const std::expected<PngLibrary, std::string> loaded =
      SystemLibrary::load<PngLibrary>("libpng16.so.16", [](SymbolBinder& bind, PngLibrary& png) {
        bind(png.begin_read_from_memory, "png_image_begin_read_from_memory");
        bind(png.finish_read, "png_image_finish_read");
        bind(png.free, "png_image_free");
      });
  return loaded ? &*loaded : nullptr;
}

// zlib writes, opened when an image is first encoded. A PNG is a few fixed
// chunks around one deflate stream; writing them here lets every row choose
// how it is deflated, which libpng's writer cannot.
struct ZlibLibrary {
  decltype(&::deflateInit2_) deflateInit2_;
  decltype(&::deflate) deflate;
  decltype(&::deflateParams) deflateParams;
  decltype(&::deflateEnd) deflateEnd;
  decltype(&::adler32) adler32;
  decltype(&::crc32) crc32;
};

const ZlibLibrary* zlib() {
  static const std::expected<ZlibLibrary, std::string> loaded =
      SystemLibrary::load<ZlibLibrary>("libz.so.1", [](SymbolBinder& bind, ZlibLibrary& z) {
        bind(z.deflateInit2_, "deflateInit2_");
        bind(z.deflate, "deflate");
        bind(z.deflateParams, "deflateParams");
        bind(z.deflateEnd, "deflateEnd");
        bind(z.adler32, "adler32");
        bind(z.crc32, "crc32");
      });
  return loaded ? &*loaded : nullptr;
}

constexpr uint8_t kFilterUp = 2;

void appendBig32(std::vector<uint8_t>& out, uint32_t value) {
  out.insert(out.end(), {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                         static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}

void storeBig32(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value >> 24), at[1] = static_cast<uint8_t>(value >> 16);
  at[2] = static_cast<uint8_t>(value >> 8), at[3] = static_cast<uint8_t>(value);
}

// Adds a chunk's CRC over its type and data, which start at `typeAt`.
void closeChunk(const ZlibLibrary& z, std::vector<uint8_t>& out, size_t typeAt) {
  appendBig32(out, static_cast<uint32_t>(z.crc32(0, out.data() + typeAt, static_cast<uInt>(out.size() - typeAt))));
}

// Adler-32 continued over one byte and then `zeros` zero bytes, without
// reading them: zeros leave the first sum as it is and add it to the second
// once for each.
uint32_t adlerOverRun(uint32_t adler, uint8_t first, size_t zeros) {
  constexpr uint64_t kModulus = 65521;
  const uint64_t s1 = ((adler & 0xFFFF) + first) % kModulus;
  const uint64_t s2 = ((adler >> 16) + s1 + (zeros % kModulus) * s1) % kModulus;
  return static_cast<uint32_t>(s2 << 16 | s1);
}

// One raw deflate stream written straight into the output from `start`
// on; the output grows as the stream needs.
class Deflater {
 public:
  Deflater(const ZlibLibrary& z, std::vector<uint8_t>& out, size_t start) : z_(z), out_(out), used_(start) {}
  ~Deflater() {
    if (open_) z_.deflateEnd(&stream_);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  bool open(int level, int strategy, int memoryLevel) {
    level_ = level, strategy_ = strategy;
    open_ = z_.deflateInit2_(&stream_, level, Z_DEFLATED, -15, memoryLevel, strategy, ZLIB_VERSION,
                             static_cast<int>(sizeof(z_stream))) == Z_OK;
    return open_;
  }

  // What follows is deflated with `strategy`; what came before ends its block.
  bool use(int strategy) {
    if (strategy == strategy_) return true;
    // Ending the block needs room; zlib says so by refusing, and changes nothing.
    for (int attempt = 0; attempt < 32; ++attempt) {
      lend(size_t{4096} << attempt);
      const int result = z_.deflateParams(&stream_, level_, strategy);
      settle();
      if (result == Z_OK) {
        strategy_ = strategy;
        return true;
      }
      if (result != Z_BUF_ERROR) return false;
    }
    return false;
  }

  bool write(const uint8_t* data, size_t size, bool last) {
    stream_.next_in = const_cast<Bytef*>(data);
    stream_.avail_in = static_cast<uInt>(size);
    for (;;) {
      lend(size / 2 + 4096);
      const int result = z_.deflate(&stream_, last ? Z_FINISH : Z_NO_FLUSH);
      settle();
      if (result == Z_STREAM_ERROR) return false;
      // Room left over means every byte was taken (and, last, the stream ended).
      if (stream_.avail_out != 0) return !last || result == Z_STREAM_END;
    }
  }

  // Where the stream's bytes end in the output; the rest is spare room.
  size_t end() const { return used_; }

 private:
  // Lets zlib write into the output's spare room, at least `wanted` bytes.
  void lend(size_t wanted) {
    if (out_.size() - used_ < wanted) out_.resize(std::max(out_.size() * 2, used_ + wanted));
    stream_.next_out = out_.data() + used_;
    stream_.avail_out = static_cast<uInt>(std::min<size_t>(out_.size() - used_, UINT_MAX));
  }
  void settle() { used_ = static_cast<size_t>(stream_.next_out - out_.data()); }

  const ZlibLibrary& z_;
  std::vector<uint8_t>& out_;
  size_t used_;
  z_stream stream_{};
  bool open_ = false;
  int level_ = 0;
  int strategy_ = 0;
};

// Where a pixel's alpha byte lies among its four.
size_t alphaOffset(PixelRows::Layout layout) {
  if (layout == PixelRows::Layout::rgba) return 3;
  return std::endian::native == std::endian::little ? 3 : 0;
}

bool opaque(const PixelRows& rows) {
  const size_t alpha = alphaOffset(rows.layout);
  for (int y = 0; y < rows.height; ++y) {
    const uint8_t* row = rows.data + static_cast<size_t>(y) * rows.stride;
    // A reduction without an early exit, so the compiler can vectorise it.
    uint8_t all = 0xFF;
    for (int x = 0; x < rows.width; ++x) all &= row[static_cast<size_t>(x) * 4 + alpha];
    if (all != 0xFF) return false;
  }
  return true;
}

// One row's pixels as the PNG holds them: R, G, B (and A when kept).
template <size_t R, size_t G, size_t B>
void colourBytes(const uint8_t* in, uint8_t* out, int width) {
  for (int x = 0; x < width; ++x, in += 4, out += 3) out[0] = in[R], out[1] = in[G], out[2] = in[B];
}

void pngBytes(const PixelRows& rows, bool withAlpha, const uint8_t* in, uint8_t* out) {
  constexpr bool little = std::endian::native == std::endian::little;
  if (withAlpha) std::memcpy(out, in, static_cast<size_t>(rows.width) * 4);  // straight RGBA already
  else if (rows.layout == PixelRows::Layout::rgba) colourBytes<0, 1, 2>(in, out, rows.width);
  else if (little) colourBytes<2, 1, 0>(in, out, rows.width);
  else colourBytes<1, 2, 3>(in, out, rows.width);
}

uint8_t paeth(int left, int above, int aboveLeft) {
  const int estimate = left + above - aboveLeft;
  const int toLeft = std::abs(estimate - left), toAbove = std::abs(estimate - above),
            toAboveLeft = std::abs(estimate - aboveLeft);
  if (toLeft <= toAbove && toLeft <= toAboveLeft) return static_cast<uint8_t>(left);
  return static_cast<uint8_t>(toAbove <= toAboveLeft ? above : aboveLeft);
}

// `line` and `above` start with their filter byte, then the row's bytes;
// the filtered row goes to `out` the same way. Unfiltered, the line is
// written as it is.
const uint8_t* filtered(int filter, uint8_t* line, const uint8_t* above, uint8_t* out, size_t bytes,
                        size_t pixelBytes) {
  const uint8_t* row = line + 1;
  const uint8_t* up = above + 1;
  uint8_t* to = out + 1;
  out[0] = static_cast<uint8_t>(filter);
  switch (filter) {
    case 1:
      for (size_t i = 0; i < bytes; ++i) to[i] = row[i] - (i < pixelBytes ? 0 : row[i - pixelBytes]);
      return out;
    case 2:
      for (size_t i = 0; i < bytes; ++i) to[i] = row[i] - up[i];
      return out;
    case 3:
      for (size_t i = 0; i < bytes; ++i) to[i] = row[i] - ((i < pixelBytes ? 0 : row[i - pixelBytes]) + up[i]) / 2;
      return out;
    case 4:
      for (size_t i = 0; i < bytes; ++i)
        to[i] = row[i] - (i < pixelBytes ? up[i] : paeth(row[i - pixelBytes], up[i], up[i - pixelBytes]));
      return out;
    default:
      line[0] = 0;
      return line;
  }
}

// The IDAT chunk's data: one zlib stream of every row, each after its
// filter byte. A row the same as the one above is filtered up (all zeros)
// and deflated as runs; the others as the settings say.
bool writeImageData(const ZlibLibrary& z, std::vector<uint8_t>& out, const PixelRows& rows, bool withAlpha,
                    const Settings& settings) {
  const size_t pixelBytes = withAlpha ? 4 : 3;
  const size_t bytes = static_cast<size_t>(rows.width) * pixelBytes;
  // Two-byte zlib header: deflate with a 32 KiB window, the fastest level named.
  out.insert(out.end(), {0x78, 0x01});
  Deflater deflater(z, out, out.size());
  if (!deflater.open(settings.level, settings.strategy, settings.memoryLevel)) return false;
  // The row above, this row and this row filtered, each after its filter byte;
  // the row above the first is zeros.
  std::vector<uint8_t> lines(3 * (bytes + 1), 0);
  uint8_t* above = lines.data();
  uint8_t* line = above + bytes + 1;
  uint8_t* filterOut = line + bytes + 1;
  std::vector<uint8_t> repeat(bytes + 1, 0);
  repeat[0] = kFilterUp;
  uint32_t adler = 1;
  const size_t sourceBytes = static_cast<size_t>(rows.width) * 4;
  for (int y = 0; y < rows.height; ++y) {
    const uint8_t* source = rows.data + static_cast<size_t>(y) * rows.stride;
    const bool last = y == rows.height - 1;
    // The same source bytes make the same PNG bytes.
    if (settings.repeatsAsRuns && y > 0 && std::memcmp(source, source - rows.stride, sourceBytes) == 0) {
      if (!deflater.use(Z_RLE) || !deflater.write(repeat.data(), repeat.size(), last)) return false;
      adler = adlerOverRun(adler, kFilterUp, bytes);
      continue;
    }
    pngBytes(rows, withAlpha, source, line + 1);
    const uint8_t* written = filtered(settings.filter, line, above, filterOut, bytes, pixelBytes);
    if (!deflater.use(settings.strategy) || !deflater.write(written, bytes + 1, last)) return false;
    adler = static_cast<uint32_t>(z.adler32(adler, written, static_cast<uInt>(bytes + 1)));
    std::swap(above, line);
  }
  out.resize(deflater.end());
  appendBig32(out, adler);
  return true;
}

}  // namespace

std::optional<std::vector<uint8_t>> encode(const PixelRows& rows, const Settings& settings) {
  const ZlibLibrary* z = zlib();
  if (!z || !rows.data || rows.width <= 0 || rows.height <= 0 || rows.stride < static_cast<size_t>(rows.width) * 4)
    return std::nullopt;
  bool withAlpha = false;
  if (rows.layout != PixelRows::Layout::nativeXrgb) {
    withAlpha = !opaque(rows);
    // Premultiplied colour is straight only where a pixel is opaque.
    if (withAlpha && rows.layout == PixelRows::Layout::nativeArgb) return std::nullopt;
  }
  std::vector<uint8_t> out;
  // Screen content usually packs to a tenth of its raw size or less.
  out.reserve(static_cast<size_t>(rows.width) * rows.height / 8 + 1024);
  out.insert(out.end(), {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
  appendBig32(out, 13);
  const size_t header = out.size();
  out.insert(out.end(), {'I', 'H', 'D', 'R'});
  appendBig32(out, static_cast<uint32_t>(rows.width));
  appendBig32(out, static_cast<uint32_t>(rows.height));
  // 8 bits a sample, RGB or RGBA, deflate, adaptive filtering, no interlace.
  out.insert(out.end(), {8, static_cast<uint8_t>(withAlpha ? 6 : 2), 0, 0, 0});
  closeChunk(*z, out, header);
  const size_t lengthAt = out.size();
  appendBig32(out, 0);
  const size_t data = out.size();
  out.insert(out.end(), {'I', 'D', 'A', 'T'});
  if (!writeImageData(*z, out, rows, withAlpha, settings)) return std::nullopt;
  const size_t length = out.size() - data - 4;
  if (length > 0x7FFFFFFF) return std::nullopt;  // a chunk holds at most 2^31 - 1 bytes
  storeBig32(out.data() + lengthAt, static_cast<uint32_t>(length));
  closeChunk(*z, out, data);
  appendBig32(out, 0);
  const size_t end = out.size();
  out.insert(out.end(), {'I', 'E', 'N', 'D'});
  closeChunk(*z, out, end);
  return out;
}

std::optional<std::vector<uint8_t>> encode(const Image& image, const Settings& settings) {
  if (image.empty() || image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4) return std::nullopt;
  return encode(PixelRows{image.rgba.data(), image.width, image.height, static_cast<size_t>(image.width) * 4,
                          PixelRows::Layout::rgba},
                settings);
}

std::optional<Image> decode(std::span<const uint8_t> bytes) {
  const PngLibrary* png = library();
  if (!png || bytes.empty()) return std::nullopt;
  png_image header;
  std::memset(&header, 0, sizeof header);
  header.version = PNG_IMAGE_VERSION;
  if (!png->begin_read_from_memory(&header, bytes.data(), bytes.size())) {
    png->free(&header);
    return std::nullopt;
  }
  header.format = PNG_FORMAT_RGBA;
  Image image;
  image.width = static_cast<int>(header.width);
  image.height = static_cast<int>(header.height);
  image.rgba.resize(PNG_IMAGE_SIZE(header));
  if (!png->finish_read(&header, nullptr, image.rgba.data(), 0, nullptr)) {
    png->free(&header);
    return std::nullopt;
  }
  if (image.empty()) return std::nullopt;
  return image;
}

}  // namespace nurlo::PngCodec
