#ifndef ABIC_COMMON_ROW_STRIDE_H
#define ABIC_COMMON_ROW_STRIDE_H

#include <cassert>
#include <cstdint>
#include <limits>

// The arithmetic of rows laid out in memory.  It has a namespace of its own:
// layout::row_stride counts bits and bytes as the C entries do, while the
// public abic::row_stride takes a width and a pixel format.
namespace abic::layout {

// Bytes per row of `bits` bits padded to a multiple of `align` bytes.
//
// The formula truncates, yet it is the ceiling: for bits >= 0 and align >= 1,
// trunc((bits + 8a - 1) / 8a) == ceil(bits / 8a), because adding 8a - 1
// before a truncating division rounds up every quotient with a remainder and
// leaves exact quotients alone.  Callers validate first (row_stride_checked),
// so the 32-bit arithmetic here never overflows.
constexpr std::int32_t row_stride(std::int32_t bits, std::int32_t align) {
  assert(bits >= 0 && align >= 1);
  return align * ((bits + 8 * align - 1) / (8 * align));
}

// The same stride computed in 64 bits.  Returns -1 for values outside the
// data model (negative bits, align below 1).
constexpr std::int64_t row_stride_wide(std::int64_t bits, std::int64_t align) {
  if (bits < 0 || align < 1) return -1;
  return align * ((bits + 8 * align - 1) / (8 * align));
}

inline constexpr std::int64_t int32_limit = std::numeric_limits<std::int32_t>::max();

// The check every size from outside passes before anything is allocated: the
// stride computed in 64 bits, or -1 where row_stride cannot take the values,
// because they lie outside the data model or because bits + 8 x align - 1,
// the largest value its 32-bit arithmetic holds, exceeds 2^31 - 1.  A stride
// it returns is itself below 2^31.
constexpr std::int64_t row_stride_checked(std::int64_t bits, std::int64_t align) {
  if (bits < 0 || align < 1 || bits + 8 * align - 1 > int32_limit) return -1;
  return row_stride_wide(bits, align);
}

// `rows` rows of `stride` bytes (both at least 0 and below 2^31, so the
// product cannot overflow) make a block whose size fits a 32-bit count.
constexpr bool row_block_fits_32_bits(std::int64_t rows, std::int64_t stride) {
  return rows * stride <= int32_limit;
}

static_assert(row_stride(9, 4) == 4);
static_assert(row_stride(36, 4) == 8);
static_assert(row_stride(0, 4) == 0);
static_assert(row_stride(1, 1) == 1);
static_assert(row_stride(64, 8) == 8);
static_assert(row_stride(65, 8) == 16);
static_assert(row_stride_wide(0x7FFFFFFF, 4) == 0x10000000);
static_assert(row_stride_checked(0x7FFFFFFF - 31, 4) == 0x0FFFFFFC);
static_assert(row_stride_checked(0x7FFFFFFF - 30, 4) == -1);
static_assert(row_stride_checked(0x7FFFFFFF - 7, 1) == 0x0FFFFFFF);
static_assert(row_stride_checked(0x7FFFFFFF - 6, 1) == -1);

}  // namespace abic::layout

#endif
