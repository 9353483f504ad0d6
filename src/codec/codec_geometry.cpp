#include "codec/codec_geometry.h"

#include <cstdint>
#include <limits>

namespace abic {
namespace {

constexpr std::int64_t int32_max = std::numeric_limits<std::int32_t>::max();

// row_stride in 64 bits; -1 when the 32-bit formula would overflow anywhere.
std::int64_t checked_stride(std::int64_t bits, std::int64_t align) {
  if (bits + 8 * align - 1 > int32_max) return -1;
  const std::int64_t stride = align * ((bits + 8 * align - 1) / (8 * align));
  return stride <= int32_max ? stride : -1;
}

}  // namespace

bool codec_geometry_compute(std::int32_t align, std::int32_t width, std::int32_t height,
                            bool bilevel, codec_geometry* geometry) {
  if (align < 1 || width < 0 || height < 0) return false;
  const std::int64_t lines = bilevel ? std::int64_t{height} : 4 * std::int64_t{height};
  const std::int64_t pixel_bits = bilevel ? std::int64_t{width} : 4 * std::int64_t{width};
  const std::int64_t line_stride = checked_stride(width, align);
  const std::int64_t bitmap_stride = checked_stride(pixel_bits, align);
  if (lines > int32_max || line_stride < 0 || bitmap_stride < 0) return false;
  const std::int64_t raster_bytes = line_stride * lines;
  const std::int64_t bitmap_bytes = bitmap_stride * height;
  if (raster_bytes > int32_max || bitmap_bytes > int32_max) return false;
  geometry->lines = static_cast<std::int32_t>(lines);
  geometry->line_stride = static_cast<std::int32_t>(line_stride);
  geometry->raster_bytes = static_cast<std::int32_t>(raster_bytes);
  geometry->bitmap_stride = static_cast<std::int32_t>(bitmap_stride);
  geometry->bitmap_bytes = static_cast<std::int32_t>(bitmap_bytes);
  return true;
}

}  // namespace abic
