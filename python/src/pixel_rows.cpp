/*
 * Converts single rows between packed pixels (eight bilevel or two gray per byte, leftmost in the
 * high bits) and one byte per pixel, `step` bytes apart. Unpacking copies whole groups from
 * compile-time tables when the output is contiguous, and otherwise extracts pixel by pixel.
 * Packing goes the other way and returns the index of the first out-of-range pixel, or -1. Nothing
 * here touches Python objects, so the bindings call it with the GIL released.
 */
#include "pixel_rows.h"

#include <array>
#include <cstring>

namespace abic_python {
namespace {

// Each packed byte's eight pixels, and each gray byte's two, as the bytes
// they unpack to: one table look-up and one copy per packed byte.
constexpr std::array<std::array<std::uint8_t, 8>, 256> make_bit_table() {
  std::array<std::array<std::uint8_t, 8>, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    // Pixel 0 is bit 7: byte 0xA0 unpacks to 1, 0, 1, 0, 0, 0, 0, 0.
    for (unsigned i = 0; i < 8; ++i) table[byte][i] = static_cast<std::uint8_t>((byte >> (7 - i)) & 1u);
  }
  return table;
}
constexpr std::array<std::array<std::uint8_t, 8>, 256> bit_table = make_bit_table();

constexpr std::array<std::array<std::uint8_t, 2>, 256> make_nibble_table() {
  std::array<std::array<std::uint8_t, 2>, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    table[byte] = {static_cast<std::uint8_t>(byte >> 4), static_cast<std::uint8_t>(byte & 15u)};
  }
  return table;
}
constexpr std::array<std::array<std::uint8_t, 2>, 256> nibble_table = make_nibble_table();

std::uint8_t bilevel_pixel(const std::uint8_t* packed, std::int32_t x) {
  return static_cast<std::uint8_t>((packed[x / 8] >> (7 - x % 8)) & 1);
}

std::uint8_t gray_pixel(const std::uint8_t* packed, std::int32_t x) {
  return static_cast<std::uint8_t>(x % 2 == 0 ? packed[x / 2] >> 4 : packed[x / 2] & 15);
}

}  // namespace

void unpack_bilevel_row(const std::uint8_t* packed, std::int32_t width, std::uint8_t* out,
                        std::ptrdiff_t step) {
  // Width 13 gives whole = 1: pixels 0 to 7 come from the first byte, 8 to 12 from the last loop.
  // A table copy for the partial byte would write past the row's end.
  const std::int32_t whole = width / 8;
  if (step == 1) {
    for (std::int32_t i = 0; i < whole; ++i) std::memcpy(out + 8 * i, bit_table[packed[i]].data(), 8);
  } else {
    for (std::int32_t x = 0; x < whole * 8; ++x) out[x * step] = bilevel_pixel(packed, x);
  }
  for (std::int32_t x = whole * 8; x < width; ++x) out[x * step] = bilevel_pixel(packed, x);
}

void unpack_gray_row(const std::uint8_t* packed, std::int32_t width, std::uint8_t* out,
                     std::ptrdiff_t step) {
  const std::int32_t whole = width / 2;
  if (step == 1) {
    for (std::int32_t i = 0; i < whole; ++i) std::memcpy(out + 2 * i, nibble_table[packed[i]].data(), 2);
  } else {
    for (std::int32_t x = 0; x < whole * 2; ++x) out[x * step] = gray_pixel(packed, x);
  }
  if (width % 2 != 0) out[(width - 1) * step] = gray_pixel(packed, width - 1);
}

std::int32_t pack_bilevel_row(const std::uint8_t* in, std::ptrdiff_t step, std::int32_t width,
                              bool any_nonzero, std::uint8_t* packed) {
  // The check ORs every value together and looks once per row: a row
  // holding only 0 and 1 never has a bit above bit 0.
  unsigned seen = 0;
  for (std::int32_t start = 0; start < width; start += 8) {
    // A short last group leaves its low bits 0, so padding is zero: width 10 fills only bits 7 and
    // 6 of byte 1.
    const std::int32_t count = width - start < 8 ? width - start : 8;
    unsigned byte = 0;
    for (std::int32_t i = 0; i < count; ++i) {
      const unsigned value = in[(start + i) * step];
      seen |= value;
      byte |= (value != 0 ? 1u : 0u) << (7 - i);
    }
    packed[start / 8] = static_cast<std::uint8_t>(byte);
  }
  // With any_nonzero, every nonzero byte has already been packed as 1 and is accepted.
  if (any_nonzero || (seen & ~1u) == 0) return -1;
  for (std::int32_t x = 0; x < width; ++x) {
    if (in[x * step] > 1) return x;
  }
  return -1;
}

std::int32_t pack_gray_row(const std::uint8_t* in, std::ptrdiff_t step, std::int32_t width,
                           std::uint8_t* packed) {
  unsigned seen = 0;
  for (std::int32_t x = 0; x + 1 < width; x += 2) {
    const unsigned high = in[x * step];
    const unsigned low = in[(x + 1) * step];
    seen |= high | low;
    // An oversized value loses its upper bits here (31 and 5 pack to 0xF5), but `seen` still
    // records them.
    packed[x / 2] = static_cast<std::uint8_t>((high << 4) | (low & 15u));
  }
  if (width % 2 != 0) {
    const unsigned high = in[(width - 1) * step];
    seen |= high;
    packed[width / 2] = static_cast<std::uint8_t>(high << 4);
  }
  // Values 3 and 16 give seen = 19, which has bit 4 set, so the row is rescanned for the first
  // offender. `packed` is already filled by then.
  if ((seen & ~15u) == 0) return -1;
  for (std::int32_t x = 0; x < width; ++x) {
    if (in[x * step] > 15) return x;
  }
  return -1;
}

}  // namespace abic_python
