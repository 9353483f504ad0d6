#include "codec/gray_planes.h"

#include <cstddef>
#include <cstring>

#include "common/row_stride.h"

namespace abic {
namespace {

// Both directions work on groups of eight pixels: four bytes of 4-bit
// pixels against one byte of each plane, through a table indexed by a
// whole byte, with no branch on the pixels (a branch per pixel and plane
// made the split a quarter of a grayscale encode).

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

// For the four plane pairs of two pixels (plane 0's pair in the top two bits
// of the index), the byte of the two pixels' values.
constexpr std::uint8_t pixel_pair_of(std::uint32_t index) {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  for (std::uint32_t k = 0; k < 4; ++k) {
    const std::uint32_t pair = (index >> (6 - 2 * k)) & 3u;
    first |= (pair >> 1) << (3 - k);
    second |= (pair & 1u) << (3 - k);
  }
  return static_cast<std::uint8_t>((value_of_gray_code[first] << 4) | value_of_gray_code[second]);
}

struct gray_group_tables {
  std::uint32_t plane_pairs[256];
  std::uint8_t pixel_pair[256];
};

constexpr gray_group_tables make_gray_group_tables() {
  gray_group_tables t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    t.plane_pairs[i] = plane_pairs_of(i);
    t.pixel_pair[i] = pixel_pair_of(i);
  }
  return t;
}

constexpr gray_group_tables gray_tables = make_gray_group_tables();

static_assert(gray_tables.plane_pairs[0xF0] == 0x00000080u);  // 15 then 0: plane 0, first pixel
static_assert(gray_tables.pixel_pair[0xFF] == 0xAA);          // code 15 twice is value 10 twice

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
    for (std::int32_t i = 0; i < groups; ++i) {
      const std::uint32_t mask = i + 1 < groups ? 0xFFu : last_mask;
      const std::uint32_t word =
          ((p0[i] & mask) << 24) | ((p1[i] & mask) << 16) | ((p2[i] & mask) << 8) | (p3[i] & mask);
      const std::int32_t n = out_bytes - 4 * i < 4 ? out_bytes - 4 * i : 4;
      for (std::int32_t j = 0; j < n; ++j) {
        const std::int32_t s = 6 - 2 * j;
        const std::uint32_t index = (((word >> (24 + s)) & 3u) << 6) |
                                    (((word >> (16 + s)) & 3u) << 4) |
                                    (((word >> (8 + s)) & 3u) << 2) | ((word >> s) & 3u);
        out[4 * i + j] = gray_tables.pixel_pair[index];
      }
    }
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
