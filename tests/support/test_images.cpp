/*
 * Builds, reads and compares packed test bitmaps. make_bitmap and relayout first fill the whole
 * buffer with the padding byte and then write pixels through set_pixel, which changes only the
 * bits of its own pixel, so whatever lies outside the pixels keeps the padding value. same_pixels
 * goes through pixel, which is why stride and padding play no part in the comparison.
 */
#include "support/test_images.h"

#include <cstdio>

namespace abic_test {

// Only shifts and exclusive ors are used, so a state of 0 would stay 0 for good; any other state
// never reaches 0.
std::uint32_t test_random::next() {
  std::uint32_t x = state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  state = x;
  return x;
}

// At 1 bit, x = 10 is in byte 1, shifted right by 5. At 4 bits, x = 5 is the low half of byte 2,
// and an even x is a high half. Neither x nor y is checked against the bitmap's size.
int test_bitmap::pixel(std::int32_t x, std::int32_t y) const {
  const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
  if (bits_per_pixel == 1) {
    return (bytes[row + static_cast<std::size_t>(x >> 3)] >> (7 - (x & 7))) & 1;
  }
  const std::uint8_t b = bytes[row + static_cast<std::size_t>(x >> 1)];
  return (x & 1) != 0 ? (b & 0x0F) : (b >> 4);
}

void test_bitmap::set_pixel(std::int32_t x, std::int32_t y, int value) {
  const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
  if (bits_per_pixel == 1) {
    std::uint8_t& b = bytes[row + static_cast<std::size_t>(x >> 3)];
    const auto mask = static_cast<std::uint8_t>(0x80u >> (x & 7));
    b = static_cast<std::uint8_t>(value != 0 ? (b | mask) : (b & ~mask));
    return;
  }
  std::uint8_t& b = bytes[row + static_cast<std::size_t>(x >> 1)];
  if ((x & 1) != 0) {
    b = static_cast<std::uint8_t>((b & 0xF0) | (value & 0x0F));
  } else {
    b = static_cast<std::uint8_t>((b & 0x0F) | ((value & 0x0F) << 4));
  }
}

const char* pattern_name(pattern p) {
  switch (p) {
    case pattern::white:
      return "white";
    case pattern::black:
      return "black";
    case pattern::random:
      return "random";
    case pattern::sparse:
      return "sparse";
    case pattern::structured:
      return "structured";
  }
  return "?";
}

test_bitmap make_bitmap(std::int32_t width, std::int32_t height, std::int32_t stride,
                        int bits_per_pixel, pattern p, std::uint32_t seed, std::uint8_t padding) {
  test_bitmap bm;
  bm.width = width;
  bm.height = height;
  bm.stride = stride;
  bm.bits_per_pixel = bits_per_pixel;
  bm.bytes.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), padding);
  // The generator advances once per pixel, row by row, and only for random and sparse, so the same
  // seed and size give the same pixels whatever the stride or padding.
  test_random rng(seed);
  const int top = bits_per_pixel == 1 ? 1 : 15;
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      int v = 0;
      switch (p) {
        case pattern::white:
          v = 0;
          break;
        case pattern::black:
          v = top;
          break;
        case pattern::random:
          // top + 1 is 2 or 16, a divisor of 2^32, so the remainder favours no value.
          v = static_cast<int>(rng.next() % static_cast<std::uint32_t>(top + 1));
          break;
        case pattern::sparse:
          v = rng.next() % 23 == 0 ? top : 0;
          break;
        case pattern::structured: {
          const int stripes = ((x / 3) + (y / 2)) % 4 == 0;
          const int diagonal = (x + y) % 7 == 0;
          const int block = (x / 8 + y / 5) % 3 == 1;
          // At x = 8, y = 0 block is 1 and the other two are 0: a 1-bit pixel is 1, a 4-bit one is
          // 8 / 3 + 5 = 7.
          v = bits_per_pixel == 1 ? (stripes ^ diagonal ^ block)
                                  : ((x + 2 * y) / 3 + block * 5) % 16;
          break;
        }
      }
      bm.set_pixel(x, y, v);
    }
  }
  return bm;
}

test_bitmap relayout(const test_bitmap& source, std::int32_t stride, std::uint8_t padding) {
  test_bitmap bm = source;
  bm.stride = stride;
  bm.bytes.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(source.height),
                  padding);
  for (std::int32_t y = 0; y < source.height; ++y)
    for (std::int32_t x = 0; x < source.width; ++x) bm.set_pixel(x, y, source.pixel(x, y));
  return bm;
}

bool same_pixels(const test_bitmap& a, const test_bitmap& b) {
  if (a.width != b.width || a.height != b.height || a.bits_per_pixel != b.bits_per_pixel)
    return false;
  for (std::int32_t y = 0; y < a.height; ++y)
    for (std::int32_t x = 0; x < a.width; ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) return false;
  return true;
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
  std::string s;
  // Room for a space, two digits and the terminating zero.
  char buf[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
    s += buf;
  }
  return s;
}

}  // namespace abic_test
