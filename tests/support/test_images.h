#ifndef ABIC_TESTS_SUPPORT_TEST_IMAGES_H
#define ABIC_TESTS_SUPPORT_TEST_IMAGES_H

#include <cstdint>
#include <string>
#include <vector>

namespace abic_test {

// A bitmap in caller memory as the codec sees it: rows `stride` bytes apart,
// 1 or 4 bits per pixel, most significant bits first.
struct test_bitmap {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t stride = 0;
  int bits_per_pixel = 1;
  std::vector<std::uint8_t> bytes;

  int pixel(std::int32_t x, std::int32_t y) const;
  void set_pixel(std::int32_t x, std::int32_t y, int value);
};

enum class pattern {
  white,       // all 0
  black,       // all maximum value
  random,      // independent uniform pixels
  sparse,      // mostly 0 with rare 1s (text-like statistics)
  structured,  // stripes, diagonals and blocks
};

const char* pattern_name(pattern p);

// Builds a bitmap with the given layout; padding bits and bytes after the
// last pixel are filled with `padding` (0x00, 0xFF or anything) so tests can
// show they take no part in coding.
test_bitmap make_bitmap(std::int32_t width, std::int32_t height, std::int32_t stride,
                        int bits_per_pixel, pattern p, std::uint32_t seed,
                        std::uint8_t padding = 0);

// The same pixels laid out with another stride and padding.
test_bitmap relayout(const test_bitmap& source, std::int32_t stride, std::uint8_t padding);

// True when both hold the same pixel values (padding ignored).
bool same_pixels(const test_bitmap& a, const test_bitmap& b);

// A small deterministic generator (xorshift), so fixtures do not depend on
// the standard library's distributions.
struct test_random {
  std::uint32_t state;
  explicit test_random(std::uint32_t seed) : state(seed * 2654435761u + 1u) {}
  std::uint32_t next();
};

std::string hex(const std::vector<std::uint8_t>& bytes);

}  // namespace abic_test

#endif
