// Every way in and out of the library gives the same stream and the same
// pixels: the C entries, abic::encode / abic::decode, and the row coders
// (from a source and from memory).

#include <gtest/gtest.h>

#include <string>

#include "api_test_helpers.h"
#include "codec/tests/codec_test_helpers.h"
#include "support/child_process.h"

namespace abic_test {
namespace {

const std::int32_t aligns[] = {1, 2, 4, 8};

// Padding bits and bytes set, so that any use of them shows.
test_bitmap image(std::int32_t width, std::int32_t height, std::int32_t align, bool bilevel,
                  pattern p, std::uint32_t seed) {
  return make_bitmap(width, height, bitmap_stride(width, align, bilevel), bilevel ? 1 : 4, p, seed,
                     0xA5);
}

// True when every bit after a row's last pixel, up to the stride, is 0. Bit 0 is the top bit of
// byte 0: for 3 gray pixels in a 2-byte stride, bits 12 to 15 are tested, the low half of byte 1.
bool bottom_bits_clear(const test_bitmap& bm) {
  for (std::int32_t y = 0; y < bm.height; ++y) {
    for (std::int64_t bit = std::int64_t{bm.width} * bm.bits_per_pixel;
         bit < std::int64_t{bm.stride} * 8; ++bit) {
      const std::uint8_t b = bm.bytes[static_cast<std::size_t>(y * bm.stride + bit / 8)];
      if (((b >> (7 - bit % 8)) & 1) != 0) return false;
    }
  }
  return true;
}

// Runs 2 modes, 70 widths, 6 heights and 2 patterns, 1680 images in all. The stream of
// abic::encode is the reference for the other encoders, and its decoded image the reference for
// the C entry's decoder.
TEST(ApiEquivalence, SameStreamsAndPixelsForEveryWidthHeightModeAndPattern) {
  const std::int32_t heights[] = {1, 2, 3, 7, 16, 40};
  // Counts the images the C entry accepted. The lower bound after the loops, 840 or half of the
  // cases, keeps the test from passing when the entry refuses too much and the stream comparison
  // is skipped.
  int entry_compared = 0;
  for (bool bilevel : {true, false}) {
    for (std::int32_t width = 1; width <= 70; ++width) {
      for (std::int32_t height : heights) {
        for (pattern p : {pattern::random, pattern::structured}) {
          // The heights leave remainders 1, 2, 3, 3, 0 and 0 modulo 4, so each width meets all
          // four alignments without a further loop.
          const std::int32_t align = aligns[(width + height) % 4];
          const auto seed = static_cast<std::uint32_t>(width * 131 + height * 7 + bilevel);
          const test_bitmap bm = image(width, height, align, bilevel, p, seed);
          const std::string what = std::string(bilevel ? "bi-level " : "gray ") +
                                   std::to_string(width) + "x" + std::to_string(height) +
                                   " align " + std::to_string(align) + " " + pattern_name(p);

          const bytes whole = abic::encode(view_of(bm));
          ASSERT_EQ(row_encode(bm), whole) << what;
          encoded e;
          (void)capture_stderr([&] { e = encode_entry(bm, align); });
          if (e.result == ABIC_RESULT_OK) {
            ASSERT_EQ(e.stream, whole) << what;
            ++entry_compared;
          } else {
            // Only noise outgrows the raw raster (or the 2-byte minimum).
            ASSERT_EQ(e.result, ABIC_RESULT_CAPACITY_EXCEEDED) << what;
            // The raw size is counted in one-bit rows, with a gray row as four of them. At width
            // 64 and align 4 that is 8 bytes a row, so 48 rows make 384 bytes bi-level and 1536
            // gray. A refusal is accepted only if the stream is at least that long.
            ASSERT_GE(whole.size(), static_cast<std::size_t>(bitmap_stride(width, align, true)) *
                                        static_cast<std::size_t>(bilevel ? height : 4 * height))
                << what;
          }

          const abic::pixel_format format = format_of(bm);
          const abic::decode_result d = abic::decode(whole, width, height, format, align);
          ASSERT_EQ(d.image.stride(), bm.stride) << what;
          const test_bitmap decoded_whole = as_test_bitmap(d.image);
          // Pixels are compared here, not bytes, because the original has its padding set while
          // the decoded image must have it clear.
          ASSERT_TRUE(same_pixels(bm, decoded_whole)) << what;
          EXPECT_TRUE(bottom_bits_clear(decoded_whole)) << what;
          EXPECT_EQ(d.report.bytes_past_end, 0) << what;
          // Together with the zero count above, this pins the flush: the decoder needs every byte
          // of the stream and not one more.
          EXPECT_EQ(d.report.bytes_consumed, static_cast<std::int64_t>(whole.size())) << what;

          const decoded entry = decode_entry(whole, width, height, align, bilevel);
          ASSERT_EQ(entry.result, ABIC_RESULT_OK);
          // Both sides are decoder output with the same alignment, so whole buffers can be
          // compared, which holds the C entry to clear padding as well.
          ASSERT_EQ(entry.bitmap.bytes, decoded_whole.bytes) << what;

          for (bool from_memory : {false, true}) {
            const row_decoded r = row_decode(whole, width, height, format, from_memory, seed);
            ASSERT_TRUE(same_pixels(bm, r.image)) << what << (from_memory ? " memory" : " source");
            EXPECT_TRUE(bottom_bits_clear(r.image)) << what;
            EXPECT_EQ(r.report.bytes_past_end, 0) << what;
            // A source may be read ahead in chunks, so the count must be of bytes the coder took,
            // not of bytes fetched; only then does it agree with the decode from memory.
            EXPECT_EQ(r.report.bytes_consumed, d.report.bytes_consumed) << what;
          }
        }
      }
    }
  }
  // The structured images all fit their raw size.
  EXPECT_GE(entry_compared, 2 * 70 * 6);
}

// A short or damaged stream decodes the same garbage, and reports the same
// shortfall, whichever way it is read.
TEST(ApiEquivalence, DamagedStreamsDecodeAlikeEverywhere) {
  for (bool bilevel : {true, false}) {
    for (std::int32_t width : {1, 2, 3, 9, 33, 64}) {
      const std::int32_t height = 11;
      const test_bitmap bm = image(width, height, 1, bilevel, pattern::structured, 5);
      const bytes full = abic::encode(view_of(bm));
      // Seeded by the width, so the noise is the same on each run and a failure can be repeated.
      test_random rng(static_cast<std::uint32_t>(width));
      bytes noise(full.size());
      for (auto& b : noise) b = static_cast<std::uint8_t>(rng.next());
      // Four kinds of damage: the first half of the stream, noise of the full length, no bytes,
      // and a single byte. The last two are shorter than the 12 bits the decoder start takes, so
      // the end is met before the first pixel.
      for (const bytes& stream :
           {bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(full.size() / 2)), noise,
            bytes{}, bytes{0xFF}}) {
        const abic::pixel_format format = format_of(bm);
        abic::decode_result d;
        decoded entry;
        row_decoded from_source, from_memory;
        (void)capture_stdout([&] {
          d = abic::decode(stream, width, height, format, 1);
          // The C entry prints a warning when it reads past the end, hence the capture around
          // these calls.
          entry = decode_entry(stream, width, height, 1, bilevel);
          from_source = row_decode(stream, width, height, format, false);
          from_memory = row_decode(stream, width, height, format, true);
        });
        const std::string what = std::to_string(width) + (bilevel ? " bi-level" : " gray") + ", " +
                                 std::to_string(stream.size()) + " bytes";
        ASSERT_EQ(entry.bitmap.bytes, as_test_bitmap(d.image).bytes) << what;
        EXPECT_EQ(from_source.image.bytes, entry.bitmap.bytes) << what;
        EXPECT_EQ(from_memory.image.bytes, entry.bitmap.bytes) << what;
        for (const abic::decode_report& r : {from_source.report, from_memory.report}) {
          EXPECT_EQ(r.bytes_past_end, d.report.bytes_past_end) << what;
          EXPECT_EQ(r.bytes_consumed, d.report.bytes_consumed) << what;
        }
        // Selects the cut, empty and one-byte streams. With a full stream of 20 bytes the limit is
        // 11: lengths 10, 0 and 1 pass, while the noise, at 20, is left out because whether it
        // runs short depends on its bytes. The zeros supplied past the end must not count as
        // consumed.
        if (stream.size() < full.size() / 2 + 1) {
          EXPECT_TRUE(d.report.ran_short()) << what;
          EXPECT_EQ(d.report.bytes_consumed, static_cast<std::int64_t>(stream.size())) << what;
        }
      }
    }
  }
}

// Noise codes larger than the raw raster: the entries refuse it, the C++ API
// does not, and every decoder reads it back.
TEST(ApiEquivalence, NoiseTheEntriesRefuseEncodesAndDecodes) {
  for (bool bilevel : {true, false}) {
    const test_bitmap bm = image(64, 48, 4, bilevel, pattern::random, 77);
    encoded e;
    const std::string said = capture_stderr([&] { e = encode_entry(bm, 4); });
    ASSERT_EQ(e.result, ABIC_RESULT_CAPACITY_EXCEEDED);
    // The entry writes into a buffer of fixed size and reports its end on stderr. The exact match
    // also shows that the message comes once, not for each byte that finds no room.
    EXPECT_EQ(said, "Buffer full!\n");

    std::string quiet;
    bytes stream;
    quiet = capture_stderr([&] { stream = abic::encode(view_of(bm)); });
    // The same image through the C++ API must print nothing, since its writer makes room at each
    // window's end.
    EXPECT_EQ(quiet, "");
    EXPECT_GT(stream.size(), static_cast<std::size_t>(8 * (bilevel ? 48 : 4 * 48)));
    EXPECT_EQ(row_encode(bm), stream);

    const abic::decode_result d = abic::decode(stream, 64, 48, format_of(bm), 4);
    EXPECT_TRUE(same_pixels(bm, as_test_bitmap(d.image)));
    EXPECT_FALSE(d.report.ran_short());
    EXPECT_TRUE(same_pixels(bm, row_decode(stream, 64, 48, format_of(bm), false).image));
    EXPECT_TRUE(same_pixels(bm, row_decode(stream, 64, 48, format_of(bm), true).image));
    const decoded entry = decode_entry(stream, 64, 48, 4, bilevel);
    EXPECT_TRUE(same_pixels(bm, entry.bitmap));
  }
}

// Streams well beyond one 64 KiB chunk of the sink and the source, and
// beyond the growing vector's first sizes.
TEST(ApiEquivalence, StreamsLongerThanTheBuffers) {
  for (bool bilevel : {true, false}) {
    const std::int32_t width = 1000;
    // Raw sizes are 125 * 1200 = 150000 bytes bi-level and 500 * 400 = 200000 gray, both above the
    // 131072 bytes of two chunks. Random pixels hardly compress, so the stream stays above that
    // too.
    const std::int32_t height = bilevel ? 1200 : 400;
    const test_bitmap bm = image(width, height, 1, bilevel, pattern::random, 3);
    const bytes stream = abic::encode(view_of(bm));
    ASSERT_GT(stream.size(), 2 * std::size_t{64} * 1024);
    EXPECT_EQ(row_encode(bm), stream);
    const abic::pixel_format format = format_of(bm);
    // Pieces as large as the reader asks for.
    row_decoded r;
    {
      // The position is held through a shared pointer so that copies of the callback advance the
      // same one, and so that the lambda can change it without being mutable.
      auto at = std::make_shared<std::size_t>(0);
      abic::row_decoder dec(width, height, format,
                            [&stream, at](std::uint8_t* buffer, std::size_t capacity) {
                              // Once the stream is used up this gives 0, which the reader takes as
                              // the end of the source.
                              const std::size_t n = std::min(capacity, stream.size() - *at);
                              std::memcpy(buffer, stream.data() + *at, n);
                              *at += n;
                              return n;
                            });
      r.image = bm;
      for (std::int32_t y = 0; y < height; ++y) {
        dec.read_row(r.image.bytes.data() + static_cast<std::size_t>(y * bm.stride));
      }
      r.report = dec.report();
    }
    EXPECT_TRUE(same_pixels(bm, r.image));
    EXPECT_EQ(r.report.bytes_past_end, 0);
    EXPECT_TRUE(same_pixels(bm, row_decode(stream, width, height, format, true).image));
  }
}

// Images without pixels still make a stream: the coder's flush alone.
TEST(ApiEquivalence, EmptyImagesCodeToTheFlushAlone) {
  for (auto format : {abic::pixel_format::bilevel, abic::pixel_format::gray4}) {
    // No extent at all, rows without width, and width without rows.
    for (auto [width, height] : {std::pair{0, 0}, std::pair{0, 5}, std::pair{6, 0}}) {
      const bytes stream = abic::encode({nullptr, width, height, 0, format});
      EXPECT_EQ(stream.size(), 2u);
      bytes rows;
      abic::row_encoder enc(width, height, format, append_to(&rows));
      // A row of width 0 has no bytes to read, but write_row still gets a valid pointer. In the 0
      // by 5 case the five calls must add nothing to the stream.
      const std::uint8_t dummy = 0;
      for (std::int32_t y = 0; y < height; ++y) enc.write_row(&dummy);
      enc.finish();
      EXPECT_EQ(rows, stream);
      const abic::decode_result d = abic::decode(stream, width, height, format, 4);
      EXPECT_EQ(d.image.size_bytes(), 0u);
      // The decoder start takes 12 bits and the flush supplies 16, so even an image without pixels
      // is decoded without reading past the end.
      EXPECT_EQ(d.report.bytes_past_end, 0);
    }
  }
}

}  // namespace
}  // namespace abic_test
