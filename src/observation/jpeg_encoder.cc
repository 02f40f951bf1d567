#include "observation/jpeg_encoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
// jpeglib.h expects FILE and size_t to be declared before it.
#include <jpeglib.h>

#include <algorithm>
#include <cmath>

namespace nurlo::JpegEncoder {

namespace {

// libjpeg reports errors by calling error_exit, which must not return.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

void leave(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1); }

}  // namespace

std::optional<std::vector<uint8_t>> encode(const Image& image, double quality) {
  if (image.empty() || image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4) return std::nullopt;
  // One RGB row at a time; alpha is composed over white, as a viewer would
  // show a transparent pixel.
  std::vector<JSAMPLE> row(static_cast<size_t>(image.width) * 3);
  jpeg_compress_struct info;
  ErrorManager errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = leave;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return std::nullopt;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(image.width);
  info.image_height = static_cast<JDIMENSION>(image.height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, std::clamp(static_cast<int>(std::lround(quality * 100)), 1, 100), TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    const uint8_t* in = &image.rgba[static_cast<size_t>(info.next_scanline) * image.width * 4];
    for (int x = 0; x < image.width; ++x) {
      const unsigned alpha = in[x * 4 + 3];
      for (int c = 0; c < 3; ++c)
        row[static_cast<size_t>(x) * 3 + c] = static_cast<JSAMPLE>((in[x * 4 + c] * alpha + 255 * (255 - alpha) + 127) / 255);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<uint8_t> bytes(buffer, buffer + size);
  std::free(buffer);
  return bytes;
}

}  // namespace nurlo::JpegEncoder
