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
      const std::int32_t gs = row_stride(4 * width, align);
      const auto bm = make_bitmap(width, 5, gs, 4, pattern::random, 21);
      std::vector<std::uint8_t> planes(static_cast<std::size_t>(4 * 5 * row_stride(width, align)),
                                       0xCC);
      gray_planes_split(bm.bytes.data(), planes.data(), align, width, 5);
      abic_test::test_bitmap back = bm;
      back.bytes.assign(bm.bytes.size(), 0);
      gray_planes_join(planes.data(), back.bytes.data(), align, width, 5);
      EXPECT_TRUE(abic_test::same_pixels(bm, back)) << "width " << width << " align " << align;
    }
  }
}

}  // namespace
}  // namespace abic
