// pel_line_decoder against the raster layer's own line loop: the same pels
// and the same decoder state after every line, for every kind of stream,
// including bytes no encoder wrote (whose decoder states no image reaches).

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/pel_line_decoder.h"
#include "api_test_helpers.h"
#include "support/test_pages.h"

namespace abic_test {
namespace {

void expect_same_state(const abic::raster_decoder& a, const abic::raster_decoder& b,
                       const std::string& where) {
  ASSERT_EQ(a.coder.code, b.coder.code) << where;
  ASSERT_EQ(a.coder.interval, b.coder.interval) << where;
  // Of `byte` only the bits not yet taken count.
  ASSERT_EQ(a.coder.bits_left, b.coder.bits_left) << where;
  const unsigned untaken = (1u << a.coder.bits_left) - 1u;
  ASSERT_EQ(a.coder.byte & untaken, b.coder.byte & untaken) << where;
  ASSERT_EQ(a.coder.last_was_ff, b.coder.last_was_ff) << where;
  ASSERT_EQ(a.in.pos, b.in.pos) << where;
  ASSERT_EQ(a.in.bytes_past_end, b.in.bytes_past_end) << where;
  ASSERT_EQ(a.ctxt, b.ctxt) << where;
  ASSERT_EQ(a.lines_decoded, b.lines_decoded) << where;
  for (int c = 0; c < abic::context_count; ++c) {
    ASSERT_EQ(a.contexts[c].mps, b.contexts[c].mps) << where << ", context " << c;
    ASSERT_EQ(a.contexts[c].index, b.contexts[c].index) << where << ", context " << c;
  }
}

// Decodes `lines` lines of `stream` both ways, side by side.
void compare(const bytes& stream, std::int32_t width, std::int32_t lines, const std::string& name) {
  abic::raster_decoder fast;
  abic::raster_decoder pel;
  abic::raster_decoder_init(&fast, stream.data(), static_cast<std::int32_t>(stream.size()), width);
  abic::raster_decoder_init(&pel, stream.data(), static_cast<std::int32_t>(stream.size()), width);
  const auto nb = static_cast<std::size_t>((width + 7) / 8);
  std::vector<std::uint8_t> fast_lines(2 * nb);
  std::vector<std::uint8_t> pel_lines(2 * nb);
  const bool never = false;
  for (std::int32_t y = 0; y < lines; ++y) {
    const std::size_t at = static_cast<std::size_t>(y % 2) * nb;
    const std::size_t above = nb - at;
    std::memset(fast_lines.data() + at, 0, nb);
    std::memset(pel_lines.data() + at, 0, nb);
    abic::raster_decode_line(&fast, fast_lines.data() + at,
                             y > 0 ? fast_lines.data() + above : nullptr);
    const std::int32_t column = abic::pel_decode_line(
        &pel, pel_lines.data() + at, y > 0 ? pel_lines.data() + above : nullptr, &never);
    const std::string where =
        name + ", width " + std::to_string(width) + ", line " + std::to_string(y);
    ASSERT_EQ(column, width) << where;
    ASSERT_EQ(0, std::memcmp(fast_lines.data() + at, pel_lines.data() + at, nb)) << where;
    expect_same_state(fast, pel, where);
  }
}

TEST(PelLineDecoder, SameLinesAndStateAsTheRasterLineLoop) {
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
        {"page", abic::encode(view_of(make_text_page(width, 120, 11)))},
        // Long white runs: many renormalisations inside one run, and
        // context 0 reaching the most skewed estimator states.
        {"white", abic::encode(view_of(make_bitmap(width, 200, stride, 1, pattern::white, 0)))},
        {"sparse", abic::encode(view_of(make_bitmap(width, 120, stride, 1, pattern::sparse, 12)))},
        {"structured",
         abic::encode(view_of(make_bitmap(width, 60, stride, 1, pattern::structured, 13)))},
        {"random bytes", garbage},
        {"FF runs", ff_runs},
    };
    for (const auto& [name, stream] : streams) {
      // Past the stream's end too: the decoder then reads zeros.
      compare(stream, width, std::max(4, 30000 / width), name);
    }
  }
}

}  // namespace
}  // namespace abic_test
