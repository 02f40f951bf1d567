#include "observation/png_codec.h"

#include <png.h>

#include <bit>
#include <csetjmp>
#include <cstring>
#include <expected>
#include <string>

#include "support/system_library.h"

namespace nurlo::PngCodec {

namespace {

// libpng, opened when an image is first encoded or decoded: the simplified
// interface reads, the row interface writes (it takes each row where it
// lies and lets the compression be chosen).
struct PngLibrary {
  decltype(&::png_image_begin_read_from_memory) begin_read_from_memory;
  decltype(&::png_image_finish_read) finish_read;
  decltype(&::png_image_free) free;
  decltype(&::png_create_write_struct) create_write_struct;
  decltype(&::png_create_info_struct) create_info_struct;
  decltype(&::png_destroy_write_struct) destroy_write_struct;
  decltype(&::png_set_longjmp_fn) set_longjmp_fn;
  decltype(&::png_longjmp) longjmp;
  decltype(&::png_set_write_fn) set_write_fn;
  decltype(&::png_get_io_ptr) get_io_ptr;
  decltype(&::png_set_IHDR) set_IHDR;
  decltype(&::png_set_filter) set_filter;
  decltype(&::png_set_compression_level) set_compression_level;
  decltype(&::png_set_compression_strategy) set_compression_strategy;
  decltype(&::png_write_info) write_info;
  decltype(&::png_set_bgr) set_bgr;
  decltype(&::png_set_filler) set_filler;
  decltype(&::png_write_row) write_row;
  decltype(&::png_write_end) write_end;
};

const PngLibrary* library() {
  static const std::expected<PngLibrary, std::string> loaded =
      SystemLibrary::load<PngLibrary>("libpng16.so.16", [](SymbolBinder& bind, PngLibrary& png) {
        bind(png.begin_read_from_memory, "png_image_begin_read_from_memory");
        bind(png.finish_read, "png_image_finish_read");
        bind(png.free, "png_image_free");
        bind(png.create_write_struct, "png_create_write_struct");
        bind(png.create_info_struct, "png_create_info_struct");
        bind(png.destroy_write_struct, "png_destroy_write_struct");
        bind(png.set_longjmp_fn, "png_set_longjmp_fn");
        bind(png.longjmp, "png_longjmp");
        bind(png.set_write_fn, "png_set_write_fn");
        bind(png.get_io_ptr, "png_get_io_ptr");
        bind(png.set_IHDR, "png_set_IHDR");
        bind(png.set_filter, "png_set_filter");
        bind(png.set_compression_level, "png_set_compression_level");
        bind(png.set_compression_strategy, "png_set_compression_strategy");
        bind(png.write_info, "png_write_info");
        bind(png.set_bgr, "png_set_bgr");
        bind(png.set_filler, "png_set_filler");
        bind(png.write_row, "png_write_row");
        bind(png.write_end, "png_write_end");
      });
  return loaded ? &*loaded : nullptr;
}

// libpng's error handler must not return: it jumps back to the writer.
// Warnings say nothing we act on.
void jumpBack(png_structp writer, png_const_charp) { library()->longjmp(writer, 1); }
void ignoreWarning(png_structp, png_const_charp) {}

void append(png_structp writer, png_bytep data, size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(library()->get_io_ptr(writer));
  out->insert(out->end(), data, data + length);
}
void noFlush(png_structp) {}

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

// Everything from the header to the end, one pass. libpng reports a failure
// by jumping back to the setjmp below; no object with a destructor lives in
// this frame, so the jump skips nothing.
bool writeRows(const PngLibrary& png, png_structp writer, png_infop info, const PixelRows& rows, bool withAlpha,
               const Settings& settings) {
  if (setjmp(*png.set_longjmp_fn(writer, std::longjmp, sizeof(std::jmp_buf)))) return false;
  png.set_IHDR(writer, info, static_cast<png_uint_32>(rows.width), static_cast<png_uint_32>(rows.height), 8,
               withAlpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
               PNG_FILTER_TYPE_BASE);
  png.set_filter(writer, PNG_FILTER_TYPE_BASE, settings.filter);
  png.set_compression_level(writer, settings.level);
  png.set_compression_strategy(writer, settings.strategy);
  png.write_info(writer, info);
  // The transforms apply to the rows as they are handed over, so nothing is
  // copied beforehand: Cairo's native order is swapped to RGB, and a fourth
  // byte that is not written is skipped.
  const bool native = rows.layout != PixelRows::Layout::rgba;
  const bool little = std::endian::native == std::endian::little;
  if (native && little) png.set_bgr(writer);
  if (!withAlpha) png.set_filler(writer, 0, native && !little ? PNG_FILLER_BEFORE : PNG_FILLER_AFTER);
  for (int y = 0; y < rows.height; ++y) png.write_row(writer, rows.data + static_cast<size_t>(y) * rows.stride);
  png.write_end(writer, info);
  return true;
}

}  // namespace

std::optional<std::vector<uint8_t>> encode(const PixelRows& rows, const Settings& settings) {
  const PngLibrary* png = library();
  if (!png || !rows.data || rows.width <= 0 || rows.height <= 0 || rows.stride < static_cast<size_t>(rows.width) * 4)
    return std::nullopt;
  bool withAlpha = false;
  if (rows.layout != PixelRows::Layout::nativeXrgb) {
    withAlpha = !opaque(rows);
    // Premultiplied colour is straight only where a pixel is opaque.
    if (withAlpha && rows.layout == PixelRows::Layout::nativeArgb) return std::nullopt;
  }
  png_structp writer = png->create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, jumpBack, ignoreWarning);
  if (!writer) return std::nullopt;
  png_infop info = png->create_info_struct(writer);
  std::vector<uint8_t> bytes;
  // Screen content usually packs to a tenth of its raw size or less.
  bytes.reserve(static_cast<size_t>(rows.width) * rows.height / 8);
  bool written = false;
  if (info) {
    png->set_write_fn(writer, &bytes, append, noFlush);
    written = writeRows(*png, writer, info, rows, withAlpha, settings);
  }
  png->destroy_write_struct(&writer, info ? &info : nullptr);
  if (!written) return std::nullopt;
  return bytes;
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
