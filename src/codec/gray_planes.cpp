#include "codec/gray_planes.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "common/fast_path_fault.h"
#include "common/row_stride.h"

namespace abic {
namespace {

// Both directions work on groups of eight pixels: four bytes of 4-bit
// pixels against one byte of each plane, through a table indexed by a
// whole byte, with no branch on the pixels (a branch per pixel and plane
// made the split a quarter of a grayscale encode).  The join gathers the
// planes' bits into nibbles and turns all eight Gray codes into values by
// word operations; no table by pixel pair, no per-pixel index.

// For a byte of two pixels, the two bits each plane gets from it: plane k's
// pair in the top two bits of byte k of the word (the first pixel's bit the
// higher), so that the pairs of a group's four bytes, shifted right by 0, 2,
// 4 and 6, OR together into the four plane bytes without crossing a byte.
constexpr std::uint32_t plane_pairs_of(std::uint32_t byte) {
  const std::uint32_t first = gray_code_of_value[byte >> 4];
  const std::uint32_t second = gray_code_of_value[byte & 0x0F];
  std::uint32_t word = 0;
  for (std::uint32_t k = 0; k < 4; ++k) {
    const std::uint32_t pair = (((first >> (3 - k)) & 1u) << 1) | ((second >> (3 - k)) & 1u);
    word |= pair << (8 * k + 6);
  }
  return word;
}

// A plane byte with its eight bits spread to the lowest bits of eight
// nibbles, the first pel (bit 7) in the top nibble: four such words, shifted
// by 3 - k for plane k, OR together into the Gray codes of eight pixels.
constexpr std::uint32_t spread_to_nibbles(std::uint32_t byte) {
  std::uint32_t word = 0;
  for (std::uint32_t j = 0; j < 8; ++j) word |= ((byte >> j) & 1u) << (4 * j);
  return word;
}

struct gray_group_tables {
  std::uint32_t plane_pairs[256];
  std::uint32_t nibbles[256];
};

constexpr gray_group_tables make_gray_group_tables() {
  gray_group_tables t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    t.plane_pairs[i] = plane_pairs_of(i);
    t.nibbles[i] = spread_to_nibbles(i);
  }
  return t;
}

constexpr gray_group_tables gray_tables = make_gray_group_tables();

static_assert(gray_tables.plane_pairs[0xF0] == 0x00000080u);  // 15 then 0: plane 0, first pixel
static_assert(gray_tables.nibbles[0x81] == 0x10000001u);      // first and last pel

// Eight 4-bit Gray codes in the nibbles of a word to their values, all at
// once: a value's bit i is the XOR of the code's bits i to 3, a prefix XOR
// taken in two steps of one and two bits, each masked so that no bit moves
// into the nibble below.
constexpr std::uint32_t values_of_gray_nibbles(std::uint32_t codes) {
  codes ^= (codes >> 1) & 0x77777777u;
  if constexpr (injected_fault != fast_path_fault::gray_join_one_step)
    codes ^= (codes >> 2) & 0x33333333u;
  return codes;
}

// Every pair of neighbouring codes, so that no nibble leaks into the next.
constexpr bool gray_nibbles_decode_every_code() {
  for (std::uint32_t pair = 0; pair < 256; ++pair) {
    const std::uint32_t values = (static_cast<std::uint32_t>(value_of_gray_code[pair >> 4]) << 4) |
                                 value_of_gray_code[pair & 0xFu];
    if (values_of_gray_nibbles(pair * 0x01010101u) != values * 0x01010101u) return false;
  }
  return true;
}
static_assert(injected_fault == fast_path_fault::gray_join_one_step ||
              gray_nibbles_decode_every_code());

// The values of eight pixels, the first in the top nibble, from a byte of
// each plane.
std::uint32_t join_group(std::uint32_t b0, std::uint32_t b1, std::uint32_t b2, std::uint32_t b3) {
  const std::uint32_t codes = (gray_tables.nibbles[b0] << 3) | (gray_tables.nibbles[b1] << 2) |
                              (gray_tables.nibbles[b2] << 1) | gray_tables.nibbles[b3];
  return values_of_gray_nibbles(codes);
}

// The four plane bytes of eight pixels from `n` bytes of pixels (n < 4 only
// at a row's end, the missing pixels 0).
std::uint32_t split_group(const std::uint8_t* in, std::int32_t n) {
  std::uint32_t word = 0;
  for (std::int32_t j = 0; j < n; ++j) word |= gray_tables.plane_pairs[in[j]] >> (2 * j);
  return word;
}

}  // namespace

void gray_planes_join(const std::uint8_t* planes, std::uint8_t* pixels, std::int32_t align,
                      std::int32_t width, std::int32_t height) {
  if (width <= 0 || height <= 0) return;
  const auto ps = static_cast<std::size_t>(layout::row_stride(width, align));
  const auto gs = static_cast<std::size_t>(layout::row_stride(4 * width, align));
  const std::size_t plane_bytes = static_cast<std::size_t>(height) * ps;
  const std::int32_t groups = (width + 7) / 8;
  const std::int32_t out_bytes = (width + 1) / 2;
  // The pels after width - 1 in a row's last plane byte are masked off.
  const std::uint32_t last_mask = 0xFF00u >> (width - 8 * (groups - 1));
  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t* p0 = planes + static_cast<std::size_t>(y) * ps;
    const std::uint8_t* p1 = p0 + plane_bytes;
    const std::uint8_t* p2 = p1 + plane_bytes;
    const std::uint8_t* p3 = p2 + plane_bytes;
    std::uint8_t* out = pixels + static_cast<std::size_t>(y) * gs;
    for (std::int32_t i = 0; i + 1 < groups; ++i) {
      std::uint32_t word = join_group(p0[i], p1[i], p2[i], p3[i]);
      if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
      std::memcpy(out + 4 * i, &word, 4);
    }
    const std::int32_t i = groups - 1;
    const std::uint32_t word =
        join_group(p0[i] & last_mask, p1[i] & last_mask, p2[i] & last_mask, p3[i] & last_mask);
    for (std::int32_t j = 0; j < out_bytes - 4 * i; ++j)
      out[4 * i + j] = static_cast<std::uint8_t>(word >> (24 - 8 * j));
  }
}

void gray_planes_split(const std::uint8_t* pixels, std::uint8_t* planes, std::int32_t align,
                       std::int32_t width, std::int32_t height) {
  if (height <= 0) return;
  const auto ps = static_cast<std::size_t>(layout::row_stride(width, align));
  const auto gs = static_cast<std::size_t>(layout::row_stride(4 * width, align));
  const std::size_t plane_bytes = static_cast<std::size_t>(height) * ps;
  std::memset(planes, 0, 4 * plane_bytes);
  if (width <= 0) return;
  const std::int32_t groups = (width + 7) / 8;
  const std::int32_t in_bytes = (width + 1) / 2;
  // An odd width leaves the low nibble of the row's last byte, not a pixel:
  // its bits are masked off the plane bytes with the rest of the padding.
  const auto last_mask = static_cast<std::uint8_t>(0xFF00u >> (width - 8 * (groups - 1)));
  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t* in = pixels + static_cast<std::size_t>(y) * gs;
    std::uint8_t* p0 = planes + static_cast<std::size_t>(y) * ps;
    std::uint8_t* p1 = p0 + plane_bytes;
    std::uint8_t* p2 = p1 + plane_bytes;
    std::uint8_t* p3 = p2 + plane_bytes;
    for (std::int32_t i = 0; i + 1 < groups; ++i) {
      const std::uint32_t word = split_group(in + 4 * i, 4);
      p0[i] = static_cast<std::uint8_t>(word);
      p1[i] = static_cast<std::uint8_t>(word >> 8);
      p2[i] = static_cast<std::uint8_t>(word >> 16);
      p3[i] = static_cast<std::uint8_t>(word >> 24);
    }
    const std::int32_t i = groups - 1;
    const std::uint32_t word = split_group(in + 4 * i, in_bytes - 4 * i);
    p0[i] = static_cast<std::uint8_t>(word & last_mask);
    p1[i] = static_cast<std::uint8_t>((word >> 8) & last_mask);
    p2[i] = static_cast<std::uint8_t>((word >> 16) & last_mask);
    p3[i] = static_cast<std::uint8_t>((word >> 24) & last_mask);
  }
}

}  // namespace abic
