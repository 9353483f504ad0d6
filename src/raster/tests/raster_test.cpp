// The raster model against a deliberately naive oracle: contexts gathered pel
// by pel from the run as the template defines them, coded one decision at a
// time.  The line encoder must give the oracle's bytes, and the raster
// decoder must read them back, for every width and several heights.

#include <gtest/gtest.h>

#include <vector>

#include "coder/arith_encoder.h"
#include "common/row_stride.h"
#include "raster/raster_decoder.h"
#include "raster/raster_encoder.h"
#include "support/child_process.h"
#include "support/test_images.h"

namespace abic {
namespace {

using abic_test::make_bitmap;
using abic_test::pattern;
using abic_test::test_bitmap;
using bytes = std::vector<std::uint8_t>;

// Pel n of the run of a bi-level bitmap; pels before the run are 0.
int run_pel(const test_bitmap& bm, std::int64_t n) {
  if (n < 0) return 0;
  // The run joins the rows end to end, so at width 5 pel 12 is column 2 of row 2.
  return bm.pixel(static_cast<std::int32_t>(n % bm.width), static_cast<std::int32_t>(n / bm.width));
}

// The context of pel n straight from the template table.
std::uint32_t oracle_context(const test_bitmap& bm, std::int64_t n) {
  const std::int64_t w = bm.width;
  // Below width 3 the offset w - 2 would be 0 or negative, naming the pel being coded or one after
  // it, so only the two pels just before n are used.
  if (w < 3) return static_cast<std::uint32_t>(run_pel(bm, n - 1) | (run_pel(bm, n - 2) << 1));
  // Entry k is how far back the pel of context bit k lies. Width 10 gives 1, 2, 8, 9, 10, 11 and
  // 12: two pels to the left and five in the row above, centred on the pel. Near a row's edge the
  // offsets run on into the neighbouring row, because the run has no row breaks.
  const std::int64_t offsets[7] = {1, 2, w - 2, w - 1, w, w + 1, w + 2};
  std::uint32_t ctxt = 0;
  for (int bit = 0; bit < 7; ++bit)
    ctxt |= static_cast<std::uint32_t>(run_pel(bm, n - offsets[bit])) << bit;
  return ctxt;
}

// Codes the pels in run order, each with the adaptive state its context selects, and trims the
// buffer to the bytes written. When `contexts` is given it receives one entry for each pel, in the
// same order.
bytes oracle_encode(const test_bitmap& bm, std::vector<std::uint32_t>* contexts = nullptr) {
  // One byte for each pel plus 64, so the buffer still has room when width or height is 0.
  bytes buffer(static_cast<std::size_t>(bm.width) * static_cast<std::size_t>(bm.height) + 64);
  bytestring out;
  bytestring_init(&out, buffer.data(), static_cast<std::int32_t>(buffer.size()), 0);
  arith_encoder enc;
  arith_encoder_init(&enc, &out);
  ctxt_state states[context_count];
  ctxt_states_reset(states);
  const std::int64_t pels = static_cast<std::int64_t>(bm.width) * bm.height;
  for (std::int64_t n = 0; n < pels; ++n) {
    const std::uint32_t ctxt = oracle_context(bm, n);
    if (contexts != nullptr) contexts->push_back(ctxt);
    arith_encode(&enc, &states[ctxt], run_pel(bm, n));
  }
  // The flush must come before out.length is read, since the coder can still hold bits of the last
  // decisions.
  arith_encoder_flush(&enc);
  buffer.resize(static_cast<std::size_t>(out.length));
  return buffer;
}

// Codes the same bitmap through raster_encode_line, handing it each row with the two rows above.
// Rows start bm.stride bytes apart, so padded layouts work as well as tight ones.
bytes line_encode(const test_bitmap& bm) {
  bytes buffer(static_cast<std::size_t>(bm.width) * static_cast<std::size_t>(bm.height) + 64);
  raster_encoder enc;
  raster_encoder_init(&enc, buffer.data(), static_cast<std::int32_t>(buffer.size()), bm.width);
  const std::uint8_t* prev = nullptr;
  const std::uint8_t* prev2 = nullptr;
  for (std::int32_t y = 0; y < bm.height; ++y) {
    const std::uint8_t* cur =
        bm.bytes.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(bm.stride);
    raster_encode_line(&enc, cur, prev, prev2);
    // prev2 must take the old prev before prev moves on, or both would name the current row. Row 0
    // gets no earlier row, row 1 gets row 0 alone, and row 2 gets rows 1 and 0.
    prev2 = prev;
    prev = cur;
  }
  arith_encoder_flush(&enc.coder);
  EXPECT_FALSE(enc.out.overflowed);
  buffer.resize(static_cast<std::size_t>(enc.out.length));
  return buffer;
}

// Decodes the whole stream with raster_decode. When `past_end` is given it decodes the stream
// again line by line, because the count of bytes read past the end sits in a raster_decoder and
// raster_decode is not passed one.
test_bitmap decode(bytes stream, std::int32_t width, std::int32_t height, std::int32_t align,
                   std::int64_t* past_end = nullptr) {
  test_bitmap bm;
  bm.width = width;
  bm.height = height;
  bm.stride = layout::row_stride(width, align);
  bm.bytes.assign(static_cast<std::size_t>(bm.stride) * static_cast<std::size_t>(height), 0);
  raster_decode(stream.data(), static_cast<std::int32_t>(stream.size()), bm.bytes.data(), align,
                width, height);
  if (past_end != nullptr) {
    raster_decoder dec;
    raster_decoder_init(&dec, stream.data(), static_cast<std::int32_t>(stream.size()), width);
    // The extra byte keeps the vector from being empty when the raster has no bytes.
    bytes scratch(bm.bytes.size() + 1, 0);
    const std::uint8_t* prev = nullptr;
    for (std::int32_t y = 0; y < height; ++y) {
      std::uint8_t* cur =
          scratch.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(bm.stride);
      // Only the row above is passed; the decoder carries its context from one line to the next,
      // so the rows must be decoded in order.
      raster_decode_line(&dec, cur, prev);
      prev = cur;
    }
    *past_end = dec.in.bytes_past_end;
  }
  return bm;
}

const pattern all_patterns[] = {pattern::white, pattern::black, pattern::random, pattern::sparse,
                                pattern::structured};

// Widths 1 to 70 take in the narrow templates, every position of the row's end within a byte, and
// rows of up to nine bytes. Heights 1 to 3 add the rows above one at a time, from none to two.
TEST(Raster, EveryWidthMatchesTheOracleAndRoundTrips) {
  const std::int32_t heights[] = {1, 2, 3, 7};
  for (std::int32_t width = 1; width <= 70; ++width) {
    for (std::int32_t height : heights) {
      for (pattern p : all_patterns) {
        // The heights stay below 131, so each size gets its own seed and a failing case can be
        // repeated.
        const test_bitmap bm = make_bitmap(width, height, (width + 7) / 8, 1, p,
                                           static_cast<std::uint32_t>(width * 131 + height));
        const bytes stream = line_encode(bm);
        ASSERT_EQ(stream, oracle_encode(bm))
            << "width " << width << " height " << height << " " << pattern_name(p);
        // Starting at -1 means the check for 0 below passes only if decode has stored a count.
        std::int64_t past_end = -1;
        const test_bitmap back = decode(stream, width, height, 1, &past_end);
        ASSERT_TRUE(abic_test::same_pixels(bm, back))
            << "width " << width << " height " << height << " " << pattern_name(p);
        EXPECT_EQ(past_end, 0) << "the decoder read past the stream";
      }
    }
  }
}

// Lays the same pels out with other strides and padding values. The stream must equal that of the
// tight layout, so an encoder that took padding bits for pels would fail here.
TEST(Raster, StreamIgnoresPaddingAndAlignment) {
  for (std::int32_t width : {1, 5, 8, 9, 10, 16, 17, 33}) {
    const test_bitmap base = make_bitmap(width, 9, (width + 7) / 8, 1, pattern::random, 7);
    const bytes expected = line_encode(base);
    for (std::int32_t align : {1, 2, 3, 4, 8}) {
      for (std::uint8_t padding : {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{0x5A}}) {
        const test_bitmap laid = abic_test::relayout(base, layout::row_stride(width, align), padding);
        EXPECT_EQ(line_encode(laid), expected) << "width " << width << " align " << align;
        const test_bitmap back = decode(expected, width, 9, align);
        EXPECT_TRUE(abic_test::same_pixels(base, back));
        // Padding bits of the decoded raster stay 0.
        for (std::int32_t y = 0; y < back.height; ++y) {
          // Bit 0 is the top bit of a row's first byte. At width 10 the first padding bit is bit
          // 10, found in byte 1 after a shift of 7 - 2 = 5.
          for (std::int32_t bit = width; bit < back.stride * 8; ++bit) {
            const std::uint8_t b = back.bytes[static_cast<std::size_t>(y * back.stride + bit / 8)];
            ASSERT_EQ((b >> (7 - bit % 8)) & 1, 0) << "padding set, width " << width;
          }
        }
      }
    }
  }
}

TEST(Raster, NarrowWidthContexts) {
  // Widths 1 and 2 use only contexts 0..3; width 3 repeats bits 0 and 1 in
  // bits 2 and 3; the first pel is always coded in context 0.
  for (std::int32_t width = 1; width <= 4; ++width) {
    const test_bitmap bm = make_bitmap(width, 30, 1, 1, pattern::random, 11);
    std::vector<std::uint32_t> contexts;
    (void)oracle_encode(bm, &contexts);
    // Each template offset is at least 1, so for pel 0 they all fall before the run, where pels
    // count as 0.
    EXPECT_EQ(contexts[0], 0u);
    for (std::uint32_t c : contexts) {
      if (width <= 2) {
        EXPECT_LE(c, 3u);
      }
      // Offsets w - 2 and w - 1 are 1 and 2 here, the very pels of bits 0 and 1.
      if (width == 3) {
        EXPECT_EQ((c >> 2) & 1, c & 1);
        EXPECT_EQ((c >> 3) & 1, (c >> 1) & 1);
      }
      // Offset w - 2 is 2 here, the pel of bit 1; w - 1 is 3, so bit 3 is no longer a repeat.
      if (width == 4) {
        EXPECT_EQ((c >> 2) & 1, (c >> 1) & 1);
      }
    }
  }
}

// White pels are 0, as are the pels before the run, so one context state serves the whole page.
TEST(Raster, AllWhiteCodesInContextZero) {
  const test_bitmap bm = make_bitmap(37, 11, 5, 1, pattern::white, 0);
  std::vector<std::uint32_t> contexts;
  const bytes stream = oracle_encode(bm, &contexts);
  for (std::uint32_t c : contexts) ASSERT_EQ(c, 0u);
  EXPECT_EQ(line_encode(bm), stream);
}

// Width 0 still calls raster_encode_line five times and height 0 not at all, yet both must leave
// just the bytes of the flush.
TEST(Raster, NoLinesOrNoWidthCodeNoDecision) {
  const bytes empty = {0x00, 0x00};  // the stream of a run with no decision
  test_bitmap zero_width;
  zero_width.width = 0;
  zero_width.height = 5;
  zero_width.stride = 0;
  EXPECT_EQ(line_encode(zero_width), empty);
  test_bitmap no_lines;
  no_lines.width = 12;
  no_lines.height = 0;
  no_lines.stride = 2;
  EXPECT_EQ(line_encode(no_lines), empty);
  // A marker value that shows whether decoding 0 lines writes to the raster.
  std::uint8_t untouched = 0x5A;
  EXPECT_EQ(raster_decode(empty.data(), 2, &untouched, 1, 12, 0), 0);
  EXPECT_EQ(untouched, 0x5A);
}

// SetUp runs ahead of each test body, so the death test style is set before EXPECT_EXIT starts a
// child.
class RasterDeath : public ::testing::Test {
 protected:
  void SetUp() override { abic_test::use_fresh_child_processes(); }
};

// Passing the row two above without the row directly above is refused: the process exits with code
// 1 and prints this message, and nothing else, on standard error.
TEST_F(RasterDeath, PreviousLineUndefinedEndsTheProcess) {
  std::uint8_t line[2] = {0, 0};
  std::uint8_t buffer[16];
  raster_encoder enc;
  raster_encoder_init(&enc, buffer, 16, 12);
  EXPECT_EXIT(raster_encode_line(&enc, line, nullptr, line), ::testing::ExitedWithCode(1),
              "^previous line undefined\n$");
}

// The child decodes a halved stream twice and exits with 0 only if the warning was printed exactly
// once in all. It captures standard output itself, because EXPECT_EXIT matches only standard
// error.
TEST_F(RasterDeath, ShortStreamWarnsOnceAndStillDecodesEveryLine) {
  const auto child = [] {
    const test_bitmap bm = make_bitmap(40, 20, 5, 1, pattern::random, 3);
    bytes stream = line_encode(bm);
    stream.resize(stream.size() / 2);
    const std::string said = abic_test::capture_stdout([&] {
      (void)decode(stream, 40, 20, 1);
      (void)decode(stream, 40, 20, 1);
    });
    std::exit(said == "bytestring_get: buffer exhausted, assuming 0\n" ? 0 : 1);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace abic
