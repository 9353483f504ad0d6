#ifndef ABIC_CODEC_CODEC_GEOMETRY_H
#define ABIC_CODEC_CODEC_GEOMETRY_H

#include <cstdint>

namespace abic {

// The sizes of one image as both entries use them, all validated to fit the
// 32-bit signed arithmetic of the format before anything is allocated.
struct codec_geometry {
  std::int32_t lines;          // lines of the coded raster: height, or 4 x height
  std::int32_t line_stride;    // row_stride(width, align): coded lines and planes
  std::int32_t raster_bytes;   // line_stride x lines: the decode block, the encode capacity
  std::int32_t bitmap_stride;  // row_stride(bits per row, align) of the caller's bitmap
  std::int32_t bitmap_bytes;   // bitmap_stride x height
};

// Fills `geometry` and returns true when align >= 1, width and height >= 0,
// and every stride, line count and block size fits in 32 bits (including the
// intermediate bits + 8 x align - 1 of the stride formula).  Returns false,
// leaving `geometry` unspecified, otherwise.
[[nodiscard]] bool codec_geometry_compute(std::int32_t align, std::int32_t width,
                                          std::int32_t height, bool bilevel,
                                          codec_geometry* geometry);

}  // namespace abic

#endif
