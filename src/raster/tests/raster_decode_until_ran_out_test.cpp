// raster_decode_line_until_ran_out against the plain per-pel reference
// (reference_raster), as the line loop is held to it: the same pels and the
// same decoder state after every line, for every kind of stream, including
// bytes no encoder wrote (whose decoder states no image reaches).  Where it
// stops is checked against a naive oracle by the stream-end probe's tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "coder/arith_encoder.h"
#include "raster/raster_decode_until_ran_out.h"
#include "raster/raster_encoder.h"
#include "support/decoder_state_checks.h"
#include "support/reference_raster.h"
#include "support/test_images.h"
#include "support/test_pages.h"

namespace abic_test {
namespace {

using bytes = std::vector<std::uint8_t>;

bytes encode(const test_bitmap& bm) {
  bytes stream(bm.bytes.size() * 2 + 64);
  abic::raster_encoder enc;
  abic::raster_encoder_init(&enc, stream.data(), static_cast<std::int32_t>(stream.size()),
                            bm.width);
  for (std::int32_t y = 0; y < bm.height; ++y) {
    const auto line = [&](std::int32_t at) {
      return at >= 0 ? bm.bytes.data() + static_cast<std::size_t>(at) * static_cast<std::size_t>(bm.stride)
                     : nullptr;
    };
    abic::raster_encode_line(&enc, line(y), line(y - 1), line(y - 2));
  }
  abic::arith_encoder_flush(&enc.coder);
  EXPECT_FALSE(enc.out.overflowed);
  stream.resize(static_cast<std::size_t>(enc.out.length));
  return stream;
}

// Decodes `lines` lines of `stream` both ways, side by side.
void compare(const bytes& stream, std::int32_t width, std::int32_t lines, const std::string& name) {
  abic::raster_decoder ref;
  abic::raster_decoder watched;
  abic::raster_decoder_init(&ref, stream.data(), static_cast<std::int32_t>(stream.size()), width);
  abic::raster_decoder_init(&watched, stream.data(), static_cast<std::int32_t>(stream.size()),
                            width);
  const auto nb = static_cast<std::size_t>((width + 7) / 8);
  std::vector<std::uint8_t> ref_lines(2 * nb);
  std::vector<std::uint8_t> watched_lines(2 * nb);
  const bool never = false;
  for (std::int32_t y = 0; y < lines; ++y) {
    const std::size_t at = static_cast<std::size_t>(y % 2) * nb;
    const std::size_t above = nb - at;
    std::memset(ref_lines.data() + at, 0, nb);
    std::memset(watched_lines.data() + at, 0, nb);
    reference_decode_line(&ref, ref_lines.data() + at, y > 0 ? ref_lines.data() + above : nullptr);
    const std::int32_t column = abic::raster_decode_line_until_ran_out(
        &watched, watched_lines.data() + at, y > 0 ? watched_lines.data() + above : nullptr,
        &never);
    const std::string where =
        name + ", width " + std::to_string(width) + ", line " + std::to_string(y);
    ASSERT_EQ(column, width) << where;
    ASSERT_EQ(0, std::memcmp(ref_lines.data() + at, watched_lines.data() + at, nb)) << where;
    ASSERT_NO_FATAL_FAILURE(expect_same_raster_decoders(ref, watched, where));
  }
}

TEST(RasterDecodeUntilRanOut, SameLinesAndStateAsTheReference) {
  const std::int32_t widths[] = {1, 2, 3, 4, 5, 7, 8, 9, 10, 15, 16, 17, 31, 64, 100, 333, 1728};
  for (std::int32_t width : widths) {
    const auto stride = (width + 7) / 8;
    test_random rng(static_cast<std::uint32_t>(width));
    bytes garbage(400);
    for (std::uint8_t& b : garbage) b = static_cast<std::uint8_t>(rng.next());
    bytes ff_runs(200, 0xFF);
    for (std::size_t i = 0; i < ff_runs.size(); i += 7) ff_runs[i] = 0x80;
    // A fixed table rather than a growing vector: GCC 12 warns of a null
    // pointer inside vector's reallocation in 32-bit builds.
    const struct {
      const char* name;
      bytes stream;
    } streams[] = {
        {"page", encode(make_text_page(width, 120, 11))},
        // Long white runs: many renormalisations inside one run, and
        // context 0 reaching the most skewed estimator states.
        {"white", encode(make_bitmap(width, 200, stride, 1, pattern::white, 0))},
        {"sparse", encode(make_bitmap(width, 120, stride, 1, pattern::sparse, 12))},
        {"structured", encode(make_bitmap(width, 60, stride, 1, pattern::structured, 13))},
        {"random bytes", garbage},
        {"FF runs", ff_runs},
    };
    for (const auto& [name, stream] : streams) {
      // Past the stream's end too: the decoder then reads zeros.
      compare(stream, width, std::max(4, 30000 / width), name);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace abic_test
