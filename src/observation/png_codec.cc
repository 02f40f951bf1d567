#include "observation/png_codec.h"

#include <png.h>

#include <cstring>
#include <expected>
#include <string>

#include "support/system_library.h"

namespace nurlo::PngCodec {

namespace {

// libpng's simplified interface, opened when an image is first encoded or
// decoded.
struct PngLibrary {
  decltype(&::png_image_write_to_memory) write_to_memory;
  decltype(&::png_image_begin_read_from_memory) begin_read_from_memory;
  decltype(&::png_image_finish_read) finish_read;
  decltype(&::png_image_free) free;
};

const PngLibrary* library() {
  static const std::expected<PngLibrary, std::string> loaded =
      SystemLibrary::load<PngLibrary>("libpng16.so.16", [](SymbolBinder& bind, PngLibrary& png) {
        bind(png.write_to_memory, "png_image_write_to_memory");
        bind(png.begin_read_from_memory, "png_image_begin_read_from_memory");
        bind(png.finish_read, "png_image_finish_read");
        bind(png.free, "png_image_free");
      });
  return loaded ? &*loaded : nullptr;
}

}  // namespace

std::optional<std::vector<uint8_t>> encode(const Image& image) {
  const PngLibrary* png = library();
  if (!png || image.empty() || image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4) return std::nullopt;
  png_image header;
  std::memset(&header, 0, sizeof header);
  header.version = PNG_IMAGE_VERSION;
  header.width = static_cast<png_uint_32>(image.width);
  header.height = static_cast<png_uint_32>(image.height);
  header.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // The first pass only measures.
  if (!png->write_to_memory(&header, nullptr, &size, 0, image.rgba.data(), 0, nullptr)) {
    png->free(&header);
    return std::nullopt;
  }
  std::vector<uint8_t> bytes(size);
  if (!png->write_to_memory(&header, bytes.data(), &size, 0, image.rgba.data(), 0, nullptr)) {
    png->free(&header);
    return std::nullopt;
  }
  bytes.resize(size);
  return bytes;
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
