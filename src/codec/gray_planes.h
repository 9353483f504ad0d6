#ifndef ABIC_CODEC_GRAY_PLANES_H
#define ABIC_CODEC_GRAY_PLANES_H

#include <cstdint>

namespace abic {

// The grayscale mode codes a 4-bit image as its plane raster: four bi-level
// planes of height lines each, stacked into one raster of 4 x height lines,
// row_stride(width, align) bytes apart.  Plane k holds bit 3 - k of each
// pixel's binary-reflected Gray code, so plane 0 (coded first) is the top bit
// of the value and neighbouring gray levels differ in one plane only.
//
//   value:     0 1 2 3 4 5 6 7  8  9 10 11 12 13 14 15
//   Gray code: 0 1 3 2 6 7 5 4 12 13 15 14 10 11  9  8

// Gray code of a 4-bit value: v ^ (v >> 1).
inline constexpr std::uint8_t gray_code_of_value[16] = {0,  1,  3,  2,  6,  7,  5, 4,
                                                        12, 13, 15, 14, 10, 11, 9, 8};
// Value of a 4-bit Gray code: g ^ (g >> 1) ^ (g >> 2) ^ (g >> 3).
inline constexpr std::uint8_t value_of_gray_code[16] = {0,  1,  3,  2,  7, 6, 4,  5,
                                                        15, 14, 12, 13, 8, 9, 11, 10};

constexpr bool gray_tables_are_inverse() {
  for (int v = 0; v < 16; ++v) {
    if (gray_code_of_value[v] != (v ^ (v >> 1))) return false;
    if (value_of_gray_code[gray_code_of_value[v]] != v) return false;
  }
  return true;
}
static_assert(gray_tables_are_inverse());

// Folds the plane raster into 4-bit pixels, rows row_stride(4 x width, align)
// bytes apart.  Bytes of an output row after its last pixel byte are not
// written; no plane bit after pel width - 1 is read.
void gray_planes_join(const std::uint8_t* planes, std::uint8_t* pixels, std::int32_t align,
                      std::int32_t width, std::int32_t height);

// Splits 4-bit pixels into the plane raster, writing every one of its
// 4 x height x row_stride(width, align) bytes (row padding 0).  Only the
// nibbles of pixels 0 to width - 1 are read.
void gray_planes_split(const std::uint8_t* pixels, std::uint8_t* planes, std::int32_t align,
                       std::int32_t width, std::int32_t height);

}  // namespace abic

#endif
