// The meaning of the 16 gray values of an ABIC stream, in one place.
//
// Gray value 0 is black and 15 is white, evenly spaced in between: the order
// of PGM, of PNG gray and of TIFF MinIsBlack, and of most 4-bit gray bitmap
// palettes.  So a PGM of maxval 15, a 4-bit gray PNG and a 4-bit
// MinIsBlack TIFF hold the values themselves, and a reader takes 8-bit
// samples at value x 17 (0, 17, ... 255) back exactly.
//
// (Bi-level images keep the other order, 1 = black, as PBM and fax TIFF do.)
#ifndef ABIC_TOOL_GRAY_SCALE_H
#define ABIC_TOOL_GRAY_SCALE_H

#include <cstdint>

namespace abic_tool {

inline constexpr int gray_levels = 16;
inline constexpr std::uint32_t gray_max = gray_levels - 1;

// Gray value `x` of a gray4 row (high nibble for even x).
inline unsigned gray4_pixel(const std::uint8_t* row, std::int32_t x) {
  const unsigned byte = row[x / 2];
  return (x % 2 == 0) ? byte >> 4 : byte & 0x0Fu;
}

}  // namespace abic_tool

#endif
