#ifndef ABIC_TESTS_SUPPORT_HOST_BITMAP_H
#define ABIC_TESTS_SUPPORT_HOST_BITMAP_H

// A bitmap as the tests' host keeps it: the kernel's description, the
// palette and the pixels, rows 4-byte aligned.  The description comes first,
// so that the host's row functions (kernel_rows.h), which the filter hands
// only a bitmap_info, find the rest of the bitmap.  The library's kernel
// stand-in never does that: a foreign host's bitmap_info is a record of its
// own, exactly as large as its fields.

#include <cstdint>
#include <type_traits>
#include <vector>

#include "filter/kernel_interface.h"
#include "platform/kernel/kernel_palette.h"

namespace abic {

// A 4-bit bitmap has the most palette entries the host keeps.
constexpr std::int32_t host_palette_capacity = kernel_palette_capacity;

struct host_bitmap {
  bitmap_info info;
  palette_entry palette[host_palette_capacity];
  std::int32_t palette_size;
  std::vector<std::uint8_t> pixels;  // info.height rows of info.bytes_per_line bytes
};
static_assert(std::is_standard_layout_v<host_bitmap>,
              "the kernel finds a host_bitmap from the address of its info");

// A bitmap of `width` x `height` pixels at 1 or 4 bits per pixel, all pixels
// 0, with the host's default palette: for 1 bit, value 0 white and 1 black
// (as a load sets it); for 4 bits, 16 levels from black to white.  row_order
// bitmap_row_order_reversed stores the stream's first line as the last row.
host_bitmap host_bitmap_make(std::int32_t width, std::int32_t height, std::int32_t bits_per_pixel,
                             std::int32_t row_order = 0);

// The bitmap whose description `info` is.
host_bitmap* host_bitmap_of(bitmap_info* info);

// Row `row` of the bitmap, or null when there is no such row.
std::uint8_t* host_bitmap_row(host_bitmap* bitmap, std::int32_t row);

// The brightness of a palette entry, 0 (black) to 255 (white).
std::uint8_t palette_entry_brightness(const palette_entry& entry);

}  // namespace abic

#endif
