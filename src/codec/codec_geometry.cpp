/*
 * Works out the layouts of the coded raster and of the caller's bitmap in 64-bit arithmetic, and
 * narrows the results to 32 bits only once every limit check has passed.
 */
#include "codec/codec_geometry.h"

#include <cstdint>

#include "common/row_stride.h"

namespace abic {

bool codec_geometry_compute(std::int32_t align, std::int32_t width, std::int32_t height,
                            bool bilevel, codec_geometry* geometry) {
  if (align < 1 || width < 0 || height < 0) return false;
  // Gray stacks four one-bit planes: at align 4, a 10 x 5 image has 20 coded lines of 4 bytes (80)
  // but 5 bitmap rows of 8 bytes (40).
  const std::int64_t lines = bilevel ? std::int64_t{height} : 4 * std::int64_t{height};
  const std::int64_t pixel_bits = bilevel ? std::int64_t{width} : 4 * std::int64_t{width};
  const std::int64_t line_stride = layout::row_stride_checked(width, align);
  const std::int64_t bitmap_stride = layout::row_stride_checked(pixel_bits, align);
  // A negative stride means the width was refused, so it must be caught before the block sizes are
  // formed from it.
  if (lines > layout::int32_limit || line_stride < 0 || bitmap_stride < 0) return false;
  if (!layout::row_block_fits_32_bits(lines, line_stride) ||
      !layout::row_block_fits_32_bits(height, bitmap_stride)) {
    return false;
  }
  const std::int64_t raster_bytes = line_stride * lines;
  const std::int64_t bitmap_bytes = bitmap_stride * height;
  geometry->lines = static_cast<std::int32_t>(lines);
  geometry->line_stride = static_cast<std::int32_t>(line_stride);
  geometry->raster_bytes = static_cast<std::int32_t>(raster_bytes);
  geometry->bitmap_stride = static_cast<std::int32_t>(bitmap_stride);
  geometry->bitmap_bytes = static_cast<std::int32_t>(bitmap_bytes);
  return true;
}

}  // namespace abic
