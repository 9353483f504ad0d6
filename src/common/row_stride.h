#ifndef ABIC_COMMON_ROW_STRIDE_H
#define ABIC_COMMON_ROW_STRIDE_H

#include <cassert>
#include <cstdint>

namespace abic {

// Bytes per row of `bits` bits padded to a multiple of `align` bytes.
//
// The formula truncates, yet it is the ceiling: for bits >= 0 and align >= 1,
// trunc((bits + 8a - 1) / 8a) == ceil(bits / 8a), because adding 8a - 1
// before a truncating division rounds up every quotient with a remainder and
// leaves exact quotients alone.  Callers validate first (row_stride_wide), so
// the 32-bit arithmetic here never overflows.
constexpr std::int32_t row_stride(std::int32_t bits, std::int32_t align) {
  assert(bits >= 0 && align >= 1);
  return align * ((bits + 8 * align - 1) / (8 * align));
}

// The same stride computed in 64 bits, for validating caller-supplied sizes
// before anything is allocated.  Returns -1 for values outside the data model
// (negative bits, align below 1).
constexpr std::int64_t row_stride_wide(std::int64_t bits, std::int64_t align) {
  if (bits < 0 || align < 1) return -1;
  return align * ((bits + 8 * align - 1) / (8 * align));
}

static_assert(row_stride(9, 4) == 4);
static_assert(row_stride(36, 4) == 8);
static_assert(row_stride(0, 4) == 0);
static_assert(row_stride(1, 1) == 1);
static_assert(row_stride(64, 8) == 8);
static_assert(row_stride(65, 8) == 16);
static_assert(row_stride_wide(0x7FFFFFFF, 4) == 0x10000000);

}  // namespace abic

#endif
