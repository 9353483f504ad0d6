#ifndef ABIC_API_ENTRIES_GRAY_ROWS_H
#define ABIC_API_ENTRIES_GRAY_ROWS_H

#include <cstddef>
#include <cstdint>

namespace abic {

// One 4-bit row against its four Gray-code plane lines, for coders that see
// a grayscale image a row at a time.  `planes` holds the four lines one after
// another, ceil(width / 8) bytes each, plane 0 (bit 3 of the code) first.

// Writes all four plane lines of `row` (padding bits 0).
void gray_row_split(const std::uint8_t* row, std::uint8_t* planes, std::int32_t width);

// Writes the one plane line `plane` (0..3) of `row` (padding bits 0),
// reading only the row's ceil(width / 2) bytes.  A whole-image encode that
// codes the planes one after another takes each from the caller's rows.
void gray_row_plane(const std::uint8_t* row, std::uint8_t* line, std::int32_t width, int plane);

// Writes the ceil(width / 2) bytes of the row from its four plane lines.
void gray_row_join(const std::uint8_t* planes, std::uint8_t* row, std::int32_t width);

// A whole-image decode gets the planes one after another and cannot keep
// them; it gathers each pixel's Gray code in the pixel's own nibble instead:
// ORs pel x of `line` (plane `plane`, 0..3) in as bit 3 - plane of nibble x.
void gray_codes_add_plane(const std::uint8_t* line, std::uint8_t* codes, std::int32_t width,
                          int plane);

// Turns `bytes` bytes of Gray-code nibbles into value nibbles.
void gray_codes_to_values(std::uint8_t* codes, std::size_t bytes);

}  // namespace abic

#endif
