/*
 * Compares the stride formulas with a ceiling built from quotient and remainder, and runs
 * fatal_error in child processes to observe its output and exit code.
 */
#include <gtest/gtest.h>

#include "common/fatal_error.h"
#include "common/row_stride.h"
#include "support/child_process.h"

namespace abic {
namespace {

using layout::row_stride;
using layout::row_stride_wide;

TEST(RowStride, TruncatingFormulaIsTheCeiling) {
  for (std::int32_t align = 1; align <= 9; ++align) {
    for (std::int32_t bits = 0; bits <= 400; ++bits) {
      const std::int32_t unit = 8 * align;
      // For 9 bits and align 4, unit is 32, quotient 0 and remainder 9, giving 4 * (0 + 1) = 4.
      const std::int32_t ceiling = align * ((bits / unit) + (bits % unit != 0 ? 1 : 0));
      ASSERT_EQ(row_stride(bits, align), ceiling) << bits << " bits, align " << align;
      ASSERT_EQ(row_stride_wide(bits, align), ceiling);
    }
  }
  EXPECT_EQ(row_stride_wide(-1, 4), -1);
  EXPECT_EQ(row_stride_wide(8, 0), -1);
}

class FatalError : public ::testing::Test {
 protected:
  void SetUp() override { abic_test::use_fresh_child_processes(); }
};

TEST_F(FatalError, WritesTheMessageToStandardErrorAndExits) {
  // Anchored at both ends, the pattern also fails on extra standard error output.
  EXPECT_EXIT(fatal_error(1, "ctxt range error"), ::testing::ExitedWithCode(1),
              "^ctxt range error\n$");
  EXPECT_EXIT(fatal_error(1, "decoded_bit range error"), ::testing::ExitedWithCode(1),
              "^decoded_bit range error\n$");
}

}  // namespace
}  // namespace abic
