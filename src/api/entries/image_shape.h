#ifndef ABIC_API_ENTRIES_IMAGE_SHAPE_H
#define ABIC_API_ENTRIES_IMAGE_SHAPE_H

#include <cstddef>
#include <cstdint>

#include "abic/abic.hpp"

namespace abic {

// The sizes of one image as the C++ API codes it, checked once at the door.
// Unlike the C entries the API has no capacity and no 32-bit block size: only
// what the raster layer itself counts in 32 bits must fit (pels per line and
// the bits of a row with its padding, lines of the coded raster).
struct image_shape {
  std::int32_t width;
  std::int32_t height;
  pixel_format format;
  std::int32_t lines;      // lines of the coded raster: height, or 4 x height
  std::size_t line_bytes;  // ceil(width / 8): one line of the coded raster
  std::size_t row_bytes;   // row_stride(width, format, 1): one unpadded pixel row
};

// Throws error(errc::invalid_argument), naming `who`, for a negative size, an
// unknown format, or a width or height the raster layer cannot count.
image_shape image_shape_check(std::int32_t width, std::int32_t height, pixel_format format,
                              const char* who);

// row_stride(width, format, align), refusing what it refuses in `who`'s name.
std::int32_t image_row_stride(std::int32_t width, pixel_format format, std::int32_t align,
                              const char* who);

}  // namespace abic

#endif
