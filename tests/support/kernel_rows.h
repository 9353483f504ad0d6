#ifndef ABIC_TESTS_SUPPORT_KERNEL_ROWS_H
#define ABIC_TESTS_SUPPORT_KERNEL_ROWS_H

// The host kernel's row functions, which it hands to a save in its request
// (begin_rows, get_row, end_rows) and to a load as its row callback.  They
// work on host bitmaps (host_bitmap.h) and deliver rows at the bitmap's own
// bits per pixel, 1 or 4: this host converts no depths.

#include <cstdint>

#include "filter/kernel_interface.h"

namespace abic {

// Hands out a row_info that describes the bitmap, a row buffer of its
// bytes_per_line bytes and a row_state whose zero_brightness is the
// brightness of palette entry 0 (so 1-bit rows whose value 0 shows dark are
// inverted by the save).  Leaves *row_param_1 as it is.  Returns 1; -27 when
// asked for a depth other than the bitmap's; 0 for a row_count other than
// 1; -1 when no memory is available.
std::int32_t kernel_begin_rows(bitmap_info* bitmap, bitmap_info** row_info,
                               std::int32_t bits_per_pixel, std::int32_t* row_param_1,
                               std::uint8_t** row_buffer, std::int32_t row_count,
                               std::int32_t row_param_2, std::int32_t row_param_3,
                               row_state** state);

// Copies row `row_index` of the bitmap into the row buffer; 1, or 0 for a row
// that does not exist.
std::int32_t kernel_get_row(bitmap_info* bitmap, bitmap_info* row_info, std::uint8_t* row_buffer,
                            std::int32_t row_index, std::int32_t row_count,
                            std::int32_t row_param_1, std::int32_t row_param_2,
                            std::int32_t row_param_3, row_state* state);

// Releases what kernel_begin_rows handed out (nothing after a failed one) and
// clears the three variables.
void kernel_end_rows(bitmap_info* bitmap, bitmap_info** row_info, std::int32_t* row_param_1,
                     std::uint8_t** row_buffer, row_state** state);

// The load's row callback: stores stream line `row_index` as the bitmap's row
// of that index, or of index height - 1 - row_index when the bitmap's
// row_order is bitmap_row_order_reversed.  1, or 0 for a row that does not
// fit the bitmap.
std::int32_t kernel_store_row(file_info* file, bitmap_info* bitmap, std::uint8_t* row,
                              std::int32_t flags, std::int32_t row_index, std::int32_t row_count,
                              std::uint32_t callback_data);

}  // namespace abic

#endif
