/*
 * Compresses an RGBA image to JPEG in memory through a libjpeg loaded at run time. The function
 * table is filled once and shared by later calls, while each encode has its own compressor and
 * error state. Rows are flattened to RGB one by one and handed to the library, whose finished
 * buffer is then copied into a vector.
 */
#include "observation/jpeg_encoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
// jpeglib.h expects FILE and size_t to be declared before it.
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <expected>
#include <string>

#include "support/system_library.h"

namespace nurlo::JpegEncoder {

namespace {

// libjpeg-turbo's compressor, opened when the first JPEG is written.
struct JpegLibrary {
  // The types come from jpeglib.h's own declarations, and decltype only names the functions, so
  // this table needs no linking against the library.
  decltype(&::jpeg_std_error) std_error;
  decltype(&::jpeg_CreateCompress) CreateCompress;
  decltype(&::jpeg_mem_dest) mem_dest;
  decltype(&::jpeg_set_defaults) set_defaults;
  decltype(&::jpeg_set_quality) set_quality;
  decltype(&::jpeg_start_compress) start_compress;
  decltype(&::jpeg_write_scanlines) write_scanlines;
  decltype(&::jpeg_finish_compress) finish_compress;
  decltype(&::jpeg_destroy_compress) destroy_compress;
};

const JpegLibrary* library() {
  // The static makes the load happen once: a failure is remembered too, and every later call gets
  // null without trying again.
  static const std::expected<JpegLibrary, std::string> loaded =
      SystemLibrary::load<JpegLibrary>("libjpeg.so.62", [](SymbolBinder& bind, JpegLibrary& jpeg) {
        bind(jpeg.std_error, "jpeg_std_error");
        bind(jpeg.CreateCompress, "jpeg_CreateCompress");
        bind(jpeg.mem_dest, "jpeg_mem_dest");
        bind(jpeg.set_defaults, "jpeg_set_defaults");
        bind(jpeg.set_quality, "jpeg_set_quality");
        bind(jpeg.start_compress, "jpeg_start_compress");
        bind(jpeg.write_scanlines, "jpeg_write_scanlines");
        bind(jpeg.finish_compress, "jpeg_finish_compress");
        bind(jpeg.destroy_compress, "jpeg_destroy_compress");
      });
  return loaded ? &*loaded : nullptr;
}

// libjpeg reports errors by calling error_exit, which must not return.
struct ErrorManager {
  // Must stay the first member: libjpeg hands back only a pointer to this base, and leave casts it
  // to the whole ErrorManager to reach the jump buffer.
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

void leave(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1); }

}  // namespace

std::optional<std::vector<uint8_t>> encode(const Image& image, double quality) {
  const JpegLibrary* jpeg = library();
  // The loop below indexes raw pixels without bounds checks, so the byte count must match the
  // dimensions exactly.
  if (!jpeg || image.empty() || image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4) return std::nullopt;
  // One RGB row at a time; alpha is composed over white, as a viewer would
  // show a transparent pixel.
  std::vector<JSAMPLE> row(static_cast<size_t>(image.width) * 3);
  jpeg_compress_struct info;
  ErrorManager errors;
  // std_error fills in all the default handlers, so error_exit has to be replaced after it. The
  // default one would end the process.
  info.err = jpeg->std_error(&errors.base);
  errors.base.error_exit = leave;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (setjmp(errors.jump)) {
    jpeg->destroy_compress(&info);
    std::free(buffer);
    return std::nullopt;
  }
  // The header's version and struct size are passed so that the library can refuse a caller built
  // against a different layout.
  jpeg->CreateCompress(&info, JPEG_LIB_VERSION, sizeof info);
  // With a null buffer and size 0 the library allocates the output itself and grows it as needed;
  // the caller has to free it.
  jpeg->mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(image.width);
  info.image_height = static_cast<JDIMENSION>(image.height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that is set before, and they reset the
  // quality, so that is set after.
  jpeg->set_defaults(&info);
  // 0.85 becomes 85; anything that rounds to 0 is raised to 1, the lowest quality libjpeg has.
  jpeg->set_quality(&info, std::clamp(static_cast<int>(std::lround(quality * 100)), 1, 100), TRUE);
  jpeg->start_compress(&info, TRUE);
  // write_scanlines advances next_scanline, which is what moves this loop on.
  while (info.next_scanline < info.image_height) {
    const uint8_t* in = &image.rgba[static_cast<size_t>(info.next_scanline) * image.width * 4];
    for (int x = 0; x < image.width; ++x) {
      const unsigned alpha = in[x * 4 + 3];
      // Adding 127 rounds the division to nearest. Black at alpha 128 gives (0 + 255 * 127 + 127)
      // / 255 = 127, a mid grey; alpha 255 leaves the colour as it is and alpha 0 gives 255.
      for (int c = 0; c < 3; ++c)
        row[static_cast<size_t>(x) * 3 + c] = static_cast<JSAMPLE>((in[x * 4 + c] * alpha + 255 * (255 - alpha) + 127) / 255);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg->write_scanlines(&info, rows, 1);
  }
  jpeg->finish_compress(&info);
  jpeg->destroy_compress(&info);
  // The buffer and size are final only after finish_compress. destroy_compress does not free the
  // buffer, so it can still be copied here.
  std::vector<uint8_t> bytes(buffer, buffer + size);
  std::free(buffer);
  return bytes;
}

}  // namespace nurlo::JpegEncoder
