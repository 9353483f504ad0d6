// `abic probe --widths LIST`: what parses and what is refused.

#include <gtest/gtest.h>

#include <vector>

#include "width_list.h"

namespace abic_tool {
namespace {

TEST(WidthList, RangesAndSingleWidthsParse) {
  EXPECT_EQ(parse_width_list("1728"), (std::vector<std::int32_t>{1728}));
  EXPECT_EQ(parse_width_list("9-11,2000"), (std::vector<std::int32_t>{9, 10, 11, 2000}));
  for (const char* bad : {"", "0", "12-10", "a", "5-", "-5", "1,,2", "1-2000000"}) {
    EXPECT_FALSE(parse_width_list(bad)) << bad;
  }
}

}  // namespace
}  // namespace abic_tool
