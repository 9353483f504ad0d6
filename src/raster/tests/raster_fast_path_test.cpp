// The fast line coders against the plain per-pel reference (reference_raster):
// identical stream bytes when encoding, and when decoding any stream (valid,
// truncated, random, 0xFF runs, damaged) identical pels, context, coder
// registers, reader position and past-the-end count after every line.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "coder/arith_encoder.h"
#include "raster/raster_decoder.h"
#include "raster/raster_encoder.h"
#include "support/child_process.h"
#include "support/decoder_state_checks.h"
#include "support/reference_arith_encoder.h"
#include "support/reference_raster.h"
#include "support/test_images.h"

namespace abic {
namespace {

using abic_test::make_bitmap;
using abic_test::pattern;
using abic_test::test_bitmap;
using abic_test::test_random;
using bytes = std::vector<std::uint8_t>;

// Large black and white areas with ragged edges, so that runs in context
// 127 (all black) occur as well as in context 0, and end at every offset.
test_bitmap make_blocks(std::int32_t width, std::int32_t height, std::uint32_t seed) {
  test_bitmap bm = make_bitmap(width, height, (width + 7) / 8, 1, pattern::white, seed, 0x5A);
  test_random rng(seed);
  std::int32_t left = 0;
  std::int32_t right = width / 2;
  for (std::int32_t y = 0; y < height; ++y) {
    left = std::max(0, left + static_cast<std::int32_t>(rng.next() % 5) - 2);
    right = std::min(width, right + static_cast<std::int32_t>(rng.next() % 5) - 2);
    for (std::int32_t x = left; x < right; ++x) bm.set_pixel(x, y, 1);
    if (rng.next() % 4 == 0)
      bm.set_pixel(static_cast<std::int32_t>(rng.next() % static_cast<std::uint32_t>(width)), y, 1);
  }
  return bm;
}

std::vector<test_bitmap> test_rasters() {
  std::vector<test_bitmap> rasters;
  const pattern patterns[] = {pattern::white, pattern::black, pattern::random, pattern::sparse,
                              pattern::structured};
  std::vector<std::int32_t> widths;
  for (std::int32_t w = 1; w <= 20; ++w) widths.push_back(w);
  for (std::int32_t w : {31, 32, 33, 63, 64, 65, 71, 100, 127, 136, 257, 449, 1728})
    widths.push_back(w);
  for (std::int32_t w : widths) {
    const std::int32_t height = w >= 257 ? 9 : 13;
    for (pattern p : patterns) {
      // Padding 0x5A: bits after the last pel must never matter.
      rasters.push_back(make_bitmap(w, height, (w + 7) / 8 + 1, 1, p,
                                    static_cast<std::uint32_t>(w * 7 + static_cast<int>(p)), 0x5A));
    }
    rasters.push_back(make_blocks(w, height, static_cast<std::uint32_t>(w)));
    if (w <= 20) {
      // Narrow lines end near every run: more of them, several seeds.
      for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        rasters.push_back(make_bitmap(w, 40, (w + 7) / 8, 1, pattern::sparse, seed * 977u, 0xFF));
        rasters.push_back(make_blocks(w, 40, seed * 31u));
      }
    }
  }
  return rasters;
}

const std::uint8_t* line_of(const test_bitmap& bm, std::int32_t y) {
  return bm.bytes.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(bm.stride);
}

// Codes a raster line by line, fast or reference, into a buffer of `capacity`
// followed by sentinel bytes; returns the whole buffer.
bytes encode(const test_bitmap& bm, bool fast, std::int32_t capacity, bool* overflowed,
             std::int32_t* length = nullptr) {
  bytes buffer(static_cast<std::size_t>(capacity) + 8, 0xA5);
  raster_encoder enc;
  raster_encoder_init(&enc, buffer.data(), capacity, bm.width);
  for (std::int32_t y = 0; y < bm.height; ++y) {
    const std::uint8_t* prev = y >= 1 ? line_of(bm, y - 1) : nullptr;
    const std::uint8_t* prev2 = y >= 2 ? line_of(bm, y - 2) : nullptr;
    if (fast) {
      raster_encode_line(&enc, line_of(bm, y), prev, prev2);
    } else {
      abic_test::reference_encode_line(&enc, line_of(bm, y), prev, prev2);
    }
  }
  if (fast) {
    arith_encoder_flush(&enc.coder);
  } else {
    abic_test::reference_arith_encoder_flush(&enc.coder);
  }
  *overflowed = enc.out.overflowed;
  if (length != nullptr) *length = enc.out.length;
  return buffer;
}

TEST(RasterFastPath, EncoderGivesTheReferenceBytes) {
  for (const test_bitmap& bm : test_rasters()) {
    const std::string what = "width " + std::to_string(bm.width);
    bool fast_full = true, ref_full = true;
    const auto roomy = static_cast<std::int32_t>(bm.bytes.size()) * 2 + 64;
    std::int32_t used = 0;
    const bytes ref = encode(bm, false, roomy, &ref_full, &used);
    ASSERT_EQ(encode(bm, true, roomy, &fast_full), ref) << what;
    ASSERT_FALSE(fast_full);
    // A buffer that fills up: the same bytes up to the same point.
    const std::string said = abic_test::capture_stderr([&] {
      const bytes tight_ref = encode(bm, false, used / 2, &ref_full);
      ASSERT_EQ(encode(bm, true, used / 2, &fast_full), tight_ref) << what;
    });
    EXPECT_EQ(fast_full, ref_full) << what;
    EXPECT_EQ(said, ref_full ? "Buffer full!\nBuffer full!\n" : "") << what;
  }
}

// Streams of every kind for a raster: its own, cut short, damaged, noise.
std::vector<bytes> streams_for(const test_bitmap& bm, test_random* rng) {
  bool full = false;
  std::int32_t length = 0;
  bytes valid =
      encode(bm, false, static_cast<std::int32_t>(bm.bytes.size()) * 2 + 64, &full, &length);
  valid.resize(static_cast<std::size_t>(length));
  std::vector<bytes> streams = {valid};
  for (std::size_t cut :
       {std::size_t{0}, std::size_t{1}, std::size_t{2}, valid.size() / 2, valid.size() - 1}) {
    if (cut < valid.size()) {
      streams.emplace_back(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(cut));
    }
  }
  bytes damaged = valid;
  for (std::uint8_t& b : damaged) {
    if (rng->next() % 5 == 0) b = static_cast<std::uint8_t>(rng->next());
  }
  streams.push_back(damaged);
  bytes noise(valid.size() + 3);
  for (std::uint8_t& b : noise) b = static_cast<std::uint8_t>(rng->next());
  streams.push_back(noise);
  streams.emplace_back(valid.size() + 5, std::uint8_t{0xFF});
  bytes ff_runs(valid.size() + 5);
  for (std::uint8_t& b : ff_runs)
    b = rng->next() % 4 != 0 ? 0xFF : static_cast<std::uint8_t>(rng->next());
  streams.push_back(ff_runs);
  return streams;
}

// Decodes with both, line by line, comparing everything after every line.
// Lines are one byte longer than they need be, that byte a sentinel that no
// decoder may touch.
void decode_both_and_compare(const bytes& stream, std::int32_t width, std::int32_t height,
                             const std::string& what) {
  const auto nb = static_cast<std::size_t>((width + 7) / 8);
  const std::size_t stride = nb + 1;
  bytes fast_raster(stride * static_cast<std::size_t>(height), 0);
  bytes ref_raster = fast_raster;
  for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
    fast_raster[y * stride + nb] = 0xA5;
    ref_raster[y * stride + nb] = 0xA5;
  }
  raster_decoder fast, ref;
  raster_decoder_init(&fast, stream.data(), static_cast<std::int32_t>(stream.size()), width);
  raster_decoder_init(&ref, stream.data(), static_cast<std::int32_t>(stream.size()), width);
  ASSERT_NO_FATAL_FAILURE(
      abic_test::expect_same_raster_decoders(fast, ref, what + " at the start"));
  for (std::int32_t y = 0; y < height; ++y) {
    std::uint8_t* fast_cur = fast_raster.data() + static_cast<std::size_t>(y) * stride;
    std::uint8_t* ref_cur = ref_raster.data() + static_cast<std::size_t>(y) * stride;
    raster_decode_line(&fast, fast_cur, y > 0 ? fast_cur - stride : nullptr);
    abic_test::reference_decode_line(&ref, ref_cur, y > 0 ? ref_cur - stride : nullptr);
    const std::string where = what + " line " + std::to_string(y);
    ASSERT_EQ(std::memcmp(fast_cur, ref_cur, stride), 0) << where;
    ASSERT_NO_FATAL_FAILURE(abic_test::expect_same_raster_decoders(fast, ref, where));
  }
}

TEST(RasterFastPath, DecoderMatchesTheReferenceOnAnyStream) {
  test_random rng(2024);
  for (const test_bitmap& bm : test_rasters()) {
    const std::vector<bytes> streams = streams_for(bm, &rng);
    for (std::size_t s = 0; s < streams.size(); ++s) {
      decode_both_and_compare(streams[s], bm.width, bm.height,
                              "width " + std::to_string(bm.width) + " stream " + std::to_string(s));
      if (HasFatalFailure()) return;
    }
  }
}

TEST(RasterFastPath, WholeRasterDecodeMatchesTheLineDecoder) {
  test_random rng(8);
  for (std::int32_t width : {1, 2, 3, 4, 9, 40, 300}) {
    const test_bitmap bm = make_blocks(width, 20, 3);
    const bytes stream = streams_for(bm, &rng)[0];
    for (std::int32_t align : {1, 4}) {
      const auto stride = static_cast<std::size_t>(((width + 7) / 8 + align - 1) / align * align);
      bytes whole(stride * 20, 0);
      raster_decode(stream.data(), static_cast<std::int32_t>(stream.size()), whole.data(), align,
                    width, 20);
      for (std::int32_t y = 0; y < 20; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
          const int pel =
              (whole[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x / 8)] >>
               (7 - x % 8)) &
              1;
          ASSERT_EQ(pel, bm.pixel(x, y)) << "width " << width << " align " << align;
        }
      }
    }
  }
}

class RasterFastPathWarning : public ::testing::Test {
 protected:
  void SetUp() override { abic_test::use_fresh_child_processes(); }
};

TEST_F(RasterFastPathWarning, PrintedExactlyWhenThePlainReaderRunsPastTheEnd) {
  // Whole streams, decoded with their own geometry: the plain reader fetches
  // every byte and no more, so the fast decoder may print nothing.  Then one
  // stream cut short: the warning, once.
  const auto child = [] {
    std::string quiet;
    std::string warned;
    quiet = abic_test::capture_stdout([] {
      test_random rng(1);
      for (const test_bitmap& bm : test_rasters()) {
        const bytes stream = streams_for(bm, &rng)[0];
        bytes raster(bm.bytes.size(), 0);
        raster_decode(stream.data(), static_cast<std::int32_t>(stream.size()), raster.data(),
                      bm.stride, bm.width, bm.height);
      }
    });
    warned = abic_test::capture_stdout([] {
      test_random rng(1);
      const test_bitmap bm = make_blocks(300, 30, 9);
      bytes stream = streams_for(bm, &rng)[0];
      stream.pop_back();
      bytes raster(bm.bytes.size(), 0);
      for (int twice = 0; twice < 2; ++twice) {
        raster_decode(stream.data(), static_cast<std::int32_t>(stream.size()), raster.data(), 1,
                      bm.width, bm.height);
      }
    });
    std::exit(quiet.empty() && warned == "bytestring_get: buffer exhausted, assuming 0\n" ? 0 : 1);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace abic
