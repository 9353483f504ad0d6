#include <gtest/gtest.h>

#include "codec/gray_planes.h"
#include "common/row_stride.h"
#include "support/test_images.h"

namespace abic {
namespace {

using abic_test::make_bitmap;
using abic_test::pattern;

TEST(GrayPlanes, PlaneBitsOfSingleValues) {
  // Which planes a pixel of each value sets: 15 plane 0 alone, 1 plane 3
  // alone, 10 all four, 0 none.
  struct value_case {
    std::uint8_t value;
    int planes[4];
  };
  const value_case cases[] = {
      {15, {1, 0, 0, 0}}, {1, {0, 0, 0, 1}}, {10, {1, 1, 1, 1}}, {0, {0, 0, 0, 0}}};
  for (const value_case& c : cases) {
    const std::uint8_t pixels[1] = {static_cast<std::uint8_t>(c.value << 4)};
    std::uint8_t planes[4] = {0x55, 0x55, 0x55, 0x55};
    gray_planes_split(pixels, planes, 1, 1, 1);
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(planes[k], c.planes[k] ? 0x80 : 0x00) << int(c.value) << " plane " << k;
    std::uint8_t back[1] = {0xEE};
    gray_planes_join(planes, back, 1, 1, 1);
    EXPECT_EQ(back[0], c.value << 4);
  }
}

TEST(GrayPlanes, JoinUndoesSplit) {
  for (std::int32_t width : {1, 2, 7, 8, 9, 17}) {
    for (std::int32_t align : {1, 4}) {
      const std::int32_t gs = layout::row_stride(4 * width, align);
      const auto bm = make_bitmap(width, 5, gs, 4, pattern::random, 21);
      std::vector<std::uint8_t> planes(static_cast<std::size_t>(4 * 5 * layout::row_stride(width, align)),
                                       0xCC);
      gray_planes_split(bm.bytes.data(), planes.data(), align, width, 5);
      abic_test::test_bitmap back = bm;
      back.bytes.assign(bm.bytes.size(), 0);
      gray_planes_join(planes.data(), back.bytes.data(), align, width, 5);
      EXPECT_TRUE(abic_test::same_pixels(bm, back)) << "width " << width << " align " << align;
    }
  }
}

// The join against the plain formula, pixel by pixel: the Gray code from
// one bit of each plane, its value from the table.  Random planes, padding
// bits included, at widths that end a row at every pixel of a group.
TEST(GrayPlanes, JoinGivesEachPixelTheValueOfItsPlaneBits) {
  abic_test::test_random rng(5);
  for (std::int32_t width = 1; width <= 41; ++width) {
    constexpr std::int32_t height = 3;
    const std::int32_t ps = layout::row_stride(width, 1);
    const std::int32_t gs = layout::row_stride(4 * width, 1);
    std::vector<std::uint8_t> planes(static_cast<std::size_t>(4 * height * ps));
    for (std::uint8_t& b : planes) b = static_cast<std::uint8_t>(rng.next());
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(gs * height), 0);
    gray_planes_join(planes.data(), pixels.data(), 1, width, height);
    for (std::int32_t y = 0; y < height; ++y) {
      for (std::int32_t x = 0; x < width; ++x) {
        std::uint32_t code = 0;
        for (std::int32_t k = 0; k < 4; ++k) {
          const std::uint8_t byte = planes[static_cast<std::size_t>((k * height + y) * ps + x / 8)];
          code = (code << 1) | ((byte >> (7 - x % 8)) & 1u);
        }
        const std::uint8_t byte = pixels[static_cast<std::size_t>(y * gs + x / 2)];
        const int pixel = x % 2 == 0 ? byte >> 4 : byte & 0x0F;
        ASSERT_EQ(pixel, value_of_gray_code[code]) << "width " << width << " x " << x;
      }
      if (width % 2 != 0) {
        ASSERT_EQ(pixels[static_cast<std::size_t>(y * gs + width / 2)] & 0x0F, 0)
            << "width " << width;
      }
    }
  }
}

TEST(GrayPlanes, JoinIgnoresPlanePaddingAndSplitWritesNone) {
  // Plane rows whose every bit is set, padding included: each pixel is code
  // 15 (value 10), and an odd width's last byte keeps its low nibble 0.
  // Split of those pixels sets exactly the image's pels, the padding 0.
  for (std::int32_t width : {1, 8, 9, 15}) {
    const std::int32_t ps = layout::row_stride(width, 4);
    const std::vector<std::uint8_t> planes(static_cast<std::size_t>(4 * ps), 0xFF);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(layout::row_stride(4 * width, 4)), 0);
    gray_planes_join(planes.data(), pixels.data(), 4, width, 1);
    for (std::int32_t b = 0; b < (width + 1) / 2; ++b) {
      const std::uint8_t expected = 2 * b + 1 < width ? 0xAA : 0xA0;
      EXPECT_EQ(pixels[static_cast<std::size_t>(b)], expected)
          << "width " << width << " byte " << b;
    }
    std::vector<std::uint8_t> split(planes.size(), 0x5A);
    gray_planes_split(pixels.data(), split.data(), 4, width, 1);
    for (std::int32_t k = 0; k < 4; ++k) {
      for (std::int32_t b = 0; b < ps; ++b) {
        const std::int32_t pels = width - 8 * b;
        const auto all = static_cast<std::uint8_t>(pels >= 8  ? 0xFFu
                                                   : pels > 0 ? (0xFF00u >> pels) & 0xFFu
                                                              : 0u);
        EXPECT_EQ(split[static_cast<std::size_t>(k * ps + b)], all)
            << "width " << width << " plane " << k << " byte " << b;
      }
    }
  }
}

}  // namespace
}  // namespace abic
