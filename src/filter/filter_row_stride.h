#ifndef ABIC_FILTER_FILTER_ROW_STRIDE_H
#define ABIC_FILTER_FILTER_ROW_STRIDE_H

#include <cstdint>

#include "common/row_stride.h"

namespace abic {

// Both filter entries hand the codec rows aligned to 4 bytes, the alignment
// of the kernel's own bitmaps.
constexpr std::int32_t filter_align = 4;

// The stride of the rows the codec decodes or encodes for a bitmap of
// `width` pixels at 1 or 4 bits per pixel: row_stride(width, 4) or
// row_stride(4 x width, 4).  Computed in 64 bits, so that a width the kernel
// hands over cannot overflow it; -1 for a negative width.  The filter
// compares it with the kernel's bytes_per_line before it copies a row.
constexpr std::int64_t filter_row_stride(std::int32_t width, std::int32_t bits_per_pixel) {
  const std::int64_t bits = bits_per_pixel == 1 ? std::int64_t{width} : 4 * std::int64_t{width};
  return layout::row_stride_wide(bits, filter_align);
}

static_assert(filter_row_stride(9, 1) == 4);
static_assert(filter_row_stride(9, 4) == 8);
static_assert(filter_row_stride(0, 1) == 0);
static_assert(filter_row_stride(-1, 4) == -1);
static_assert(filter_row_stride(0x7FFFFFFF, 4) == 0x40000000);

}  // namespace abic

#endif
