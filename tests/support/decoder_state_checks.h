// The decoder states the fast decoders are held to: the same as the plain
// decoders' after the same decisions.  Of `byte` only the bits not yet taken
// count, since the fast decoders keep the others nowhere.
#ifndef ABIC_TESTS_SUPPORT_DECODER_STATE_CHECKS_H
#define ABIC_TESTS_SUPPORT_DECODER_STATE_CHECKS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "coder/arith_decoder.h"
#include "raster/raster_decoder.h"

namespace abic_test {

// The registers and the reader each decoder reads through.
inline void expect_same_registers(const abic::arith_decoder& a, const abic::arith_decoder& b,
                                  const std::string& where) {
  ASSERT_EQ(a.code, b.code) << where;
  ASSERT_EQ(a.interval, b.interval) << where;
  ASSERT_EQ(a.bits_left, b.bits_left) << where;
  const auto untaken = static_cast<std::uint32_t>((1u << a.bits_left) - 1u);
  ASSERT_EQ(a.byte & untaken, b.byte & untaken) << where;
  ASSERT_EQ(a.last_was_ff, b.last_was_ff) << where;
  ASSERT_EQ(a.in->pos, b.in->pos) << where;
  ASSERT_EQ(a.in->bytes_past_end, b.in->bytes_past_end) << where;
}

// A whole raster decoder: registers, reader, carried context, line count and
// the 128 context states.
inline void expect_same_raster_decoders(const abic::raster_decoder& a,
                                        const abic::raster_decoder& b, const std::string& where) {
  expect_same_registers(a.coder, b.coder, where);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_EQ(a.ctxt, b.ctxt) << where;
  ASSERT_EQ(a.lines_decoded, b.lines_decoded) << where;
  for (int c = 0; c < abic::context_count; ++c) {
    ASSERT_EQ(a.contexts[c].mps, b.contexts[c].mps) << where << ", context " << c;
    ASSERT_EQ(a.contexts[c].index, b.contexts[c].index) << where << ", context " << c;
  }
}

}  // namespace abic_test

#endif
