#include "api/entries/gray_rows.h"

#include <array>

#include "codec/gray_planes.h"

namespace abic {
namespace {

// A row is the plane raster of a one-row image laid out with align 1, so the
// codec's own split and join serve for single rows.
constexpr std::int32_t packed = 1;

// Both nibbles of a byte at once.
constexpr std::array<std::uint8_t, 256> make_byte_values() {
  std::array<std::uint8_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    table[static_cast<std::size_t>(b)] =
        static_cast<std::uint8_t>((value_of_gray_code[b >> 4] << 4) | value_of_gray_code[b & 15]);
  }
  return table;
}
constexpr std::array<std::uint8_t, 256> byte_values = make_byte_values();
static_assert(byte_values[0x00] == 0x00 && byte_values[0x8F] == 0xFA && byte_values[0x31] == 0x21);

// The bits of plane k for the two pixels of a row byte: the even pixel in
// bit 1, the odd one in bit 0.
constexpr std::array<std::array<std::uint8_t, 256>, 4> make_pair_planes() {
  std::array<std::array<std::uint8_t, 256>, 4> table{};
  for (int k = 0; k < 4; ++k) {
    for (int b = 0; b < 256; ++b) {
      const int even = (gray_code_of_value[b >> 4] >> (3 - k)) & 1;
      const int odd = (gray_code_of_value[b & 15] >> (3 - k)) & 1;
      table[static_cast<std::size_t>(k)][static_cast<std::size_t>(b)] =
          static_cast<std::uint8_t>((even << 1) | odd);
    }
  }
  return table;
}
constexpr std::array<std::array<std::uint8_t, 256>, 4> pair_planes = make_pair_planes();
static_assert(pair_planes[0][0xF1] == 2 && pair_planes[3][0xF1] == 1 && pair_planes[1][0xAA] == 3);

// The eight pels of a line byte spread to the tops of eight nibbles: pel i
// to bit 7 (i even) or bit 3 (i odd) of byte i / 2 of the word.
constexpr std::array<std::uint32_t, 256> make_nibble_tops() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t b = 0; b < 256; ++b) {
    std::uint32_t word = 0;
    for (std::uint32_t i = 0; i < 8; ++i) {
      if ((b & (0x80u >> i)) != 0) word |= (i % 2 == 0 ? 0x80u : 0x08u) << (8 * (i / 2));
    }
    table[b] = word;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> nibble_tops = make_nibble_tops();
static_assert(nibble_tops[0x80] == 0x80 && nibble_tops[0x01] == 0x08000000 &&
              nibble_tops[0x60] == 0x8008);

}  // namespace

void gray_row_plane(const std::uint8_t* row, std::uint8_t* line, std::int32_t width, int plane) {
  const std::array<std::uint8_t, 256>& bits = pair_planes[static_cast<std::size_t>(plane)];
  const std::int32_t full = width / 8;  // line bytes whose eight pels all exist
  for (std::int32_t j = 0; j < full; ++j) {
    const std::uint8_t* in = row + 4 * j;
    line[j] = static_cast<std::uint8_t>((bits[in[0]] << 6) | (bits[in[1]] << 4) |
                                        (bits[in[2]] << 2) | bits[in[3]]);
  }
  const std::int32_t rest = width - 8 * full;
  if (rest == 0) return;
  const std::uint8_t* in = row + 4 * full;
  std::uint32_t byte = 0;
  for (std::int32_t i = 0; 2 * i < rest; ++i)
    byte |= static_cast<std::uint32_t>(bits[in[i]]) << (6 - 2 * i);
  // An odd width leaves the low nibble of the last row byte, not a pixel.
  line[full] = static_cast<std::uint8_t>(byte & (0xFF00u >> rest));
}

void gray_row_split(const std::uint8_t* row, std::uint8_t* planes, std::int32_t width) {
  gray_planes_split(row, planes, packed, width, 1);
}

void gray_row_join(const std::uint8_t* planes, std::uint8_t* row, std::int32_t width) {
  gray_planes_join(planes, row, packed, width, 1);
}

void gray_codes_add_plane(const std::uint8_t* line, std::uint8_t* codes, std::int32_t width,
                          int plane) {
  const std::int32_t out_bytes = (width + 1) / 2;
  for (std::int32_t x = 0; x < width; x += 8) {
    std::uint32_t byte = line[x >> 3];
    if (byte == 0) continue;  // the common case in drawings and text
    const std::int32_t n = width - x < 8 ? width - x : 8;
    byte &= 0xFF00u >> n;  // pels after width - 1 are not the image's
    // Plane 0's bits at the nibbles' tops; plane k's k bits lower.
    const std::uint32_t word = nibble_tops[byte] >> plane;
    std::uint8_t* out = codes + (x >> 1);
    const std::int32_t bytes = out_bytes - (x >> 1) < 4 ? out_bytes - (x >> 1) : 4;
    for (std::int32_t j = 0; j < bytes; ++j)
      out[j] = static_cast<std::uint8_t>(out[j] | (word >> (8 * j)));
  }
}

void gray_codes_to_values(std::uint8_t* codes, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) codes[i] = byte_values[codes[i]];
}

}  // namespace abic
