// Round trips through both codec entries and the properties of the stream
// that callers and stored files rely on.

#include <gtest/gtest.h>

#include "codec_test_helpers.h"

namespace abic_test {
namespace {

// Encodes generated bitmaps, decodes the streams and compares pixels, and also pins down that the
// stream does not depend on alignment or padding. Each bitmap's stride is derived from the same
// align that is passed to the entries. Runs whose stream does not fit are skipped, so the two
// large tests count the rest and fail if too few remain. The random test picks from this table
// with % 5, so its length and that divisor must change together.
const std::int32_t aligns[] = {1, 2, 3, 4, 8};

// Pixels stored by the caller at `padding` everywhere outside the image.
test_bitmap image(std::int32_t width, std::int32_t height, std::int32_t align, bool bilevel,
                  pattern p, std::uint32_t seed, std::uint8_t padding = 0) {
  return make_bitmap(width, height, bitmap_stride(width, align, bilevel), bilevel ? 1 : 4, p, seed,
                     padding);
}

// Checks each row from the bit after the last pixel to the end of the stride. For gray width 9 and
// stride 8 these are bits 36 to 63, starting with the low nibble of byte 4.
bool padding_is_zero(const test_bitmap& bm) {
  const int bits = bm.bits_per_pixel;
  for (std::int32_t y = 0; y < bm.height; ++y) {
    for (std::int64_t bit = std::int64_t{bm.width} * bits; bit < std::int64_t{bm.stride} * 8;
         ++bit) {
      // Bits count from the top of the byte, as pixels do: bit 36 is byte 4, shifted right by 7 -
      // 4 = 3.
      const std::uint8_t b = bm.bytes[static_cast<std::size_t>(y * bm.stride + bit / 8)];
      if (((b >> (7 - bit % 8)) & 1) != 0) return false;
    }
  }
  return true;
}

TEST(CodecRoundTrip, EveryPixelBackForEveryWidthAlignAndMode) {
  const std::int32_t heights[] = {1, 2, 5, 13};
  int round_trips = 0;
  for (bool bilevel : {true, false}) {
    for (std::int32_t width = 1; width <= 70; ++width) {
      for (std::int32_t height : heights) {
        for (pattern p : {pattern::structured, pattern::sparse}) {
          // Shared by the five aligns of one image; the first run that fits sets it and the others
          // must match it.
          std::vector<std::uint8_t> first_stream;
          for (std::int32_t align : aligns) {
            // Leaves align out, so that all aligns get the same pixels and their streams can be
            // compared.
            const auto seed = static_cast<std::uint32_t>(width * 977 + height);
            // The non-zero padding would show up in the stream comparison or the padding check if
            // it were coded as pixels.
            const test_bitmap bm = image(width, height, align, bilevel, p, seed, 0xA5);
            const test_bitmap before = bm;
            const encoded e = encode_entry(bm, align);
            // Structured and sparse images always fit their raw size, except
            // the tiniest, whose capacity is below the 2-byte minimum.
            if (e.result == ABIC_RESULT_CAPACITY_EXCEEDED) continue;
            ASSERT_EQ(e.result, ABIC_RESULT_OK) << width << "x" << height << " align " << align;
            EXPECT_EQ(bm.bytes, before.bytes) << "the bitmap was changed";
            if (first_stream.empty()) first_stream = e.stream;
            EXPECT_EQ(e.stream, first_stream) << "stream depends on align " << align;
            const decoded d = decode_entry(e.stream, width, height, align, bilevel);
            ASSERT_EQ(d.result, ABIC_RESULT_OK);
            ASSERT_TRUE(same_pixels(bm, d.bitmap))
                << (bilevel ? "bi-level " : "gray ") << width << "x" << height << " align " << align
                << " " << pattern_name(p);
            EXPECT_TRUE(padding_is_zero(d.bitmap)) << width << "x" << height << " align " << align;
            ++round_trips;
          }
        }
      }
    }
  }
  // The loops make 2 x 70 x 4 x 2 x 5 = 5600 runs, so more than 5040 must have fitted.
  EXPECT_GT(round_trips, 2 * 70 * 4 * 2 * 5 * 9 / 10) << "too many runs did not fit";
}

TEST(CodecRoundTrip, RandomImagesRoundTripWhenTheyFit) {
  // A fixed seed, so that a failing trial comes back on the next run.
  test_random rng(99);
  int fitted = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const auto width = static_cast<std::int32_t>(1 + rng.next() % 90);
    // Includes height 0, whose capacity of 0 bytes ends in the skip below.
    const auto height = static_cast<std::int32_t>(rng.next() % 30);
    const std::int32_t align = aligns[rng.next() % 5];
    const bool bilevel = rng.next() % 2 == 0;
    const test_bitmap bm = image(width, height, align, bilevel, pattern::random, rng.next(),
                                 static_cast<std::uint8_t>(rng.next()));
    const encoded e = encode_entry(bm, align);
    if (e.result == ABIC_RESULT_CAPACITY_EXCEEDED) continue;  // noise may not fit
    ASSERT_EQ(e.result, ABIC_RESULT_OK);
    ++fitted;
    const decoded d = decode_entry(e.stream, width, height, align, bilevel);
    ASSERT_EQ(d.result, ABIC_RESULT_OK);
    ASSERT_TRUE(same_pixels(bm, d.bitmap)) << width << "x" << height << " align " << align;
  }
  EXPECT_GT(fitted, 100);
}

TEST(CodecRoundTrip, StreamIgnoresRowPaddingAndTheLowNibbleAfterAnOddWidth) {
  for (bool bilevel : {true, false}) {
    // Odd widths that are not multiples of 8 leave spare bits in the last byte in both modes; gray
    // width 7 has just one spare nibble in its 4-byte row.
    for (std::int32_t width : {7, 9, 15, 33}) {
      const test_bitmap clean = image(width, 6, 4, bilevel, pattern::structured, 5, 0x00);
      const test_bitmap dirty = image(width, 6, 4, bilevel, pattern::structured, 5, 0xFF);
      // Guards the comparison below, which would prove nothing if the two paddings had produced
      // equal bitmaps.
      ASSERT_NE(clean.bytes, dirty.bytes);
      EXPECT_EQ(encode_entry(clean, 4).stream, encode_entry(dirty, 4).stream)
          << (bilevel ? "bi-level" : "gray") << " width " << width;
    }
  }
}

// The Gray code of 0 is 0, so 5 rows of zero pixels split into four zero planes, the same raster
// as 20 zero bi-level lines.
TEST(CodecRoundTrip, AllZeroGrayCodesLikeAllZeroBilevelOfFourTimesTheHeight) {
  const test_bitmap gray = image(21, 5, 4, false, pattern::white, 0);
  const test_bitmap bilevel = image(21, 20, 4, true, pattern::white, 0);
  EXPECT_EQ(encode_entry(gray, 4).stream, encode_entry(bilevel, 4).stream);
}

TEST(CodecRoundTrip, GrayStreamDecodedAsBilevelGivesPlaneZero) {
  const test_bitmap gray = image(19, 8, 2, false, pattern::structured, 3);
  const encoded e = encode_entry(gray, 2);
  ASSERT_EQ(e.result, ABIC_RESULT_OK);
  // The stream codes 32 lines and this asks for the first 8, which are plane 0. That plane is the
  // top bit of the value as well as of its Gray code: 9 has code 13, and both have bit 3 set.
  const decoded d = decode_entry(e.stream, 19, 8, 2, true);
  ASSERT_EQ(d.result, ABIC_RESULT_OK);
  for (std::int32_t y = 0; y < 8; ++y)
    for (std::int32_t x = 0; x < 19; ++x)
      ASSERT_EQ(d.bitmap.pixel(x, y), gray.pixel(x, y) >> 3) << x << "," << y;
}

TEST(CodecRoundTrip, BlockSizes) {
  // Width 9, height 2, align 4: 4-byte rows.  The bi-level block is 8 bytes
  // both ways; the grayscale stream block has the plane raster's 32 bytes,
  // the decoded 4-bit bitmap 16 (8 per row, pixels in bytes 0 to 4).
  const test_bitmap bilevel = image(9, 2, 4, true, pattern::structured, 1);
  const encoded eb = encode_entry(bilevel, 4);
  ASSERT_EQ(eb.result, ABIC_RESULT_OK);
  // The block keeps the size of the capacity; the stream inside it may be shorter.
  EXPECT_EQ(eb.block_size, 8u);
  EXPECT_LE(eb.stream.size(), 8u);
  const decoded db = decode_entry(eb.stream, 9, 2, 4, true);
  EXPECT_EQ(db.block_size, 8u);

  const test_bitmap gray = image(9, 2, 4, false, pattern::structured, 1);
  const encoded eg = encode_entry(gray, 4);
  ASSERT_EQ(eg.result, ABIC_RESULT_OK);
  EXPECT_EQ(eg.block_size, 32u);
  const decoded dg = decode_entry(eg.stream, 9, 2, 4, false);
  // Nine 4-bit pixels are 36 bits, so 5 bytes padded to 8 per row.
  EXPECT_EQ(dg.block_size, 16u);
  EXPECT_TRUE(same_pixels(gray, dg.bitmap));
  for (std::int32_t y = 0; y < 2; ++y) {
    // The ninth pixel is the high nibble of byte 4; the low nibble is padding.
    EXPECT_EQ(dg.bitmap.bytes[static_cast<std::size_t>(y * 8 + 4)] & 0x0F, 0);
    // gray_planes_join does not write bytes after the last pixel byte, so these zeros have to be
    // in the block by other means.
    for (std::size_t i = 5; i < 8; ++i)
      EXPECT_EQ(dg.bitmap.bytes[static_cast<std::size_t>(y) * 8 + i], 0);
  }
}

}  // namespace
}  // namespace abic_test
