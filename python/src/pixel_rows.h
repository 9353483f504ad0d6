// Rows of one byte per pixel (numpy's bool and uint8 arrays) to and from
// the codec's packed rows.
//
// Packed rows are the C++ API's layout: bilevel pixel x at bit 7 - (x % 8)
// of byte x / 8, 1 = black; gray pixel x in the high nibble of byte x / 2
// when x is even, 0 .. 15.  Unpacked pixels lie `step` bytes apart, so any
// numpy row (a column slice, a reversed view) is read and written in place.
#ifndef ABIC_PYTHON_PIXEL_ROWS_H
#define ABIC_PYTHON_PIXEL_ROWS_H

#include <cstddef>
#include <cstdint>

namespace abic_python {

// Writes `width` pixels of a packed bilevel row as bytes 0 or 1.
void unpack_bilevel_row(const std::uint8_t* packed, std::int32_t width, std::uint8_t* out,
                        std::ptrdiff_t step);
// Writes `width` pixels of a packed gray row as bytes 0 .. 15.
void unpack_gray_row(const std::uint8_t* packed, std::int32_t width, std::uint8_t* out,
                     std::ptrdiff_t step);

// Packs `width` bytes into a bilevel row, padding bits 0.  Each byte is
// taken as black when nonzero if `any_nonzero`, else it must be 0 or 1.
// Returns the index of the first pixel that is not 0 or 1, or -1.
std::int32_t pack_bilevel_row(const std::uint8_t* in, std::ptrdiff_t step, std::int32_t width,
                              bool any_nonzero, std::uint8_t* packed);
// Packs `width` bytes 0 .. 15 into a gray row, padding nibble 0.  Returns
// the index of the first pixel above 15, or -1.
std::int32_t pack_gray_row(const std::uint8_t* in, std::ptrdiff_t step, std::int32_t width,
                           std::uint8_t* packed);

}  // namespace abic_python

#endif
