// The meaning of the 16 gray values of an ABIC stream, in one place.
//
// Gray value 0 is black and 15 is white, evenly spaced in between: the order
// of PGM, of PNG gray and of TIFF MinIsBlack, and of most 4-bit gray bitmap
// palettes.  So a PGM of maxval 15 holds the values themselves, and 8-bit
// PNG and TIFF hold value x 17 (0, 17, ... 255), which maps back exactly.
//
// (Bi-level images keep the other order, 1 = black, as PBM and fax TIFF do.)
#ifndef ABIC_TOOL_GRAY_SCALE_H
#define ABIC_TOOL_GRAY_SCALE_H

#include <cstdint>

namespace abic_tool {

inline constexpr int gray_levels = 16;
inline constexpr std::uint32_t gray_max = gray_levels - 1;

// An ABIC gray value as an 8-bit sample.
inline constexpr std::uint8_t gray_to_8bit(unsigned value) {
  return static_cast<std::uint8_t>(value * 17);
}

// Gray value `x` of a gray4 row (high nibble for even x).
inline unsigned gray4_pixel(const std::uint8_t* row, std::int32_t x) {
  const unsigned byte = row[x / 2];
  return (x % 2 == 0) ? byte >> 4 : byte & 0x0Fu;
}

}  // namespace abic_tool

#endif
