/*
 * Builds a bitmap in memory with its header, grey palette and zeroed pixels, and finds rows and
 * brightness values in it. Row access relies on the bytes_per_line and pixel size set when the
 * bitmap is made.
 */
#include "support/host_bitmap.h"

#include <cstddef>

#include "common/row_stride.h"

namespace abic {

host_bitmap host_bitmap_make(std::int32_t width, std::int32_t height, std::int32_t bits_per_pixel,
                             std::int32_t row_order) {
  host_bitmap bitmap{};
  bitmap.info.width = width;
  bitmap.info.height = height;
  bitmap.info.bits_per_pixel = bits_per_pixel;
  bitmap.info.bytes_per_line = layout::row_stride(bits_per_pixel * width, 4);
  bitmap.info.row_order = row_order;
  bitmap.info.colour_count = bits_per_pixel == 1 ? 2 : 16;
  bitmap.palette_size = bitmap.info.colour_count;
  for (std::int32_t i = 0; i < bitmap.palette_size; ++i) {
    // 1 bit: 255 then 0; 4 bits: 0, 17, ..., 255.
    const auto level = static_cast<std::uint8_t>(
        bits_per_pixel == 1 ? 255 * (1 - i) : 255 * i / (bitmap.palette_size - 1));
    bitmap.palette[i] = palette_entry{level, level, level, 0};
  }
  bitmap.pixels.assign(
      static_cast<std::size_t>(height) * static_cast<std::size_t>(bitmap.info.bytes_per_line), 0);
  return bitmap;
}

// Valid only for an `info` that lies inside a host_bitmap.
host_bitmap* host_bitmap_of(bitmap_info* info) {
  // info is the first member of a standard-layout host_bitmap.
  return reinterpret_cast<host_bitmap*>(info);
}

std::uint8_t* host_bitmap_row(host_bitmap* bitmap, std::int32_t row) {
  const auto row_bytes = static_cast<std::size_t>(bitmap->info.bytes_per_line);
  // The sign is tested before the cast, which would turn -1 into a huge number. With 8-byte rows
  // and 24 bytes of pixels, row 2 ends at 24 and passes, while row 3 gives null.
  if (row < 0 || (static_cast<std::size_t>(row) + 1) * row_bytes > bitmap->pixels.size()) {
    return nullptr;
  }
  return bitmap->pixels.data() + static_cast<std::size_t>(row) * row_bytes;
}

std::uint8_t palette_entry_brightness(const palette_entry& entry) {
  // Rec. 601 luma weights, in thousandths.
  return static_cast<std::uint8_t>((299 * entry.red + 587 * entry.green + 114 * entry.blue) / 1000);
}

}  // namespace abic
