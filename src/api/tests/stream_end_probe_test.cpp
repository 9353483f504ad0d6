// abic::stream_end_probe: where the reader first runs past the end, checked
// against a naive pel-by-pel oracle, and what that tells about the height.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "abic/abic_probe.hpp"
#include "api_test_helpers.h"
#include "coder/arith_decoder.h"
#include "support/child_process.h"
#include "support/test_pages.h"

namespace abic_test {
namespace {

// The decision during which the reader first needs a byte past the end,
// found the slow way: every context gathered pel by pel from the template
// (left, two left, and five above; pels before the raster white), every
// decision followed by a look at the reader.  -1 when the stream runs out
// in the decoder's start or not within `max_pels`.
std::int64_t naive_end_decision(const bytes& stream, std::int32_t width, std::int64_t max_pels) {
  abic::bytestring in;
  abic::bytestring_init(&in, const_cast<std::uint8_t*>(stream.data()),
                        static_cast<std::int32_t>(stream.size()),
                        static_cast<std::int32_t>(stream.size()));
  abic::arith_decoder dec;
  abic::arith_decoder_init(&dec, &in);
  if (in.bytes_past_end != 0) return -1;
  abic::ctxt_state contexts[abic::context_count];
  abic::ctxt_states_reset(contexts);
  std::vector<std::uint8_t> run;
  auto at = [&](std::int64_t n) { return n < 0 ? 0 : run[static_cast<std::size_t>(n)]; };
  for (std::int64_t n = 0; n < max_pels; ++n) {
    std::uint32_t ctxt = static_cast<std::uint32_t>(at(n - 1) | at(n - 2) << 1);
    if (width >= 3) {
      ctxt |= static_cast<std::uint32_t>(at(n - width + 2) << 2 | at(n - width + 1) << 3 |
                                         at(n - width) << 4 | at(n - width - 1) << 5 |
                                         at(n - width - 2) << 6);
    }
    run.push_back(static_cast<std::uint8_t>(abic::arith_decode(&dec, &contexts[ctxt])));
    if (in.bytes_past_end != 0) return n;
  }
  return -1;
}

bytes encode_page(const test_bitmap& bm) { return abic::encode(view_of(bm)); }

struct named_stream {
  const char* name;
  bytes stream;
};

// The coded raster's line count: the height, or 4 x height for gray.
std::int32_t coded_lines(const test_bitmap& bm) {
  return bm.bits_per_pixel == 1 ? bm.height : 4 * bm.height;
}

struct probe_case {
  std::string name;
  test_bitmap image;
};

std::vector<probe_case> images() {
  std::vector<probe_case> cases;
  auto add = [&](const char* kind, test_bitmap bm) {
    std::string name = kind;
    name.append(" ").append(std::to_string(bm.width)).append("x").append(std::to_string(bm.height));
    cases.push_back({std::move(name), std::move(bm)});
  };
  // Pages cut at heights that end in a margin, in text and in the box.
  for (std::int32_t width : {9, 17, 64, 203, 864, 1728}) {
    for (std::int32_t height : {1, 2, 7, 40, 131, width + 3}) {
      add("page", make_text_page(width, height, static_cast<std::uint32_t>(width + height)));
    }
  }
  for (std::int32_t width : {9, 10, 33, 250, 1001}) {
    add("noise", make_bitmap(width, 37, (width + 7) / 8, 1, pattern::random, 5));
    add("sparse", make_bitmap(width, 60, (width + 7) / 8, 1, pattern::sparse, 6));
    add("white", make_bitmap(width, 25, (width + 7) / 8, 1, pattern::white, 0));
    add("gray picture", make_gray_picture(width, 19, 7));
    add("gray noise", make_bitmap(width, 5, (4 * width + 7) / 8, 4, pattern::random, 8));
  }
  return cases;
}

TEST(StreamEndProbe, TrueWidthRunsOutWithinTheMarginAfterTheLastPel) {
  std::int64_t widest_margin = 0;
  for (const probe_case& c : images()) {
    const bytes stream = encode_page(c.image);
    const std::int32_t lines = coded_lines(c.image);
    abic::stream_end_probe probe(stream, c.image.width);
    ASSERT_TRUE(probe.decode_lines(lines + 10)) << c.name;
    const std::int64_t pels = std::int64_t{lines} * c.image.width;
    ASSERT_GE(probe.end_decision(), pels) << c.name;
    ASSERT_LT(probe.end_decision(), pels + abic::stream_end_probe::end_margin) << c.name;
    widest_margin = std::max(widest_margin, probe.end_decision() - pels + 1);
    EXPECT_EQ(probe.lines_decoded(), lines) << c.name;
    EXPECT_EQ(probe.bytes_consumed(), static_cast<std::int64_t>(stream.size())) << c.name;
    EXPECT_EQ(probe.heights_at_end(), std::vector<std::int32_t>{lines}) << c.name;
  }
  RecordProperty("widest_margin", std::to_string(widest_margin));
}

TEST(StreamEndProbe, EndDecisionMatchesThePelByPelOracle) {
  // True and wrong widths, whole and cut streams, and bytes that no encoder
  // wrote: the probe's line loop, its copy and re-decode of the last line
  // and its white runs must find the very decision the oracle finds.
  bytes cut = encode_page(make_text_page(203, 150, 1));
  cut.resize(cut.size() / 2);
  test_random rng(9);
  bytes garbage(300);
  for (std::uint8_t& b : garbage) b = static_cast<std::uint8_t>(rng.next());
  // A fixed table rather than a growing vector: GCC 12 warns of a null
  // pointer inside vector's reallocation in 32-bit builds.
  const named_stream streams[] = {
      {"page 203x150", encode_page(make_text_page(203, 150, 1))},
      {"page 1728x90", encode_page(make_text_page(1728, 90, 2))},
      {"white 500x400", encode_page(make_bitmap(500, 400, 63, 1, pattern::white, 0))},
      {"noise 40x30", encode_page(make_bitmap(40, 30, 5, 1, pattern::random, 3))},
      {"gray 61x20", encode_page(make_gray_picture(61, 20, 4))},
      {"page cut in half", cut},
      {"random bytes", garbage},
      {"one zero byte then FF", bytes{0x00, 0xFF}},
  };
  for (const auto& [name, stream] : streams) {
    for (std::int32_t width : {1, 2, 3, 4, 8, 9, 40, 61, 202, 203, 204, 500, 1727, 1728}) {
      const std::int32_t max_lines = 3000000 / width;
      abic::stream_end_probe probe(stream, width);
      probe.decode_lines(max_lines);
      const std::int64_t expected =
          naive_end_decision(stream, width, std::int64_t{max_lines} * width);
      ASSERT_EQ(probe.end_decision(), expected) << name << ", width " << width;
      ASSERT_EQ(probe.ran_past_end(), expected >= 0) << name << ", width " << width;
      if (expected >= 0) {
        ASSERT_EQ(probe.lines_decoded(), expected / width);
      }
    }
  }
}

TEST(StreamEndProbe, LinesAreThoseOfTheDecodedImage) {
  const test_bitmap page = make_text_page(777, 300, 3);
  const bytes stream = encode_page(page);
  abic::stream_end_probe probe(stream, page.width);
  EXPECT_EQ(probe.last_line(), nullptr);
  for (std::int32_t y = 0; y < page.height; ++y) {
    ASSERT_TRUE(probe.decode_line());
    ASSERT_EQ(
        bytes(probe.last_line(), probe.last_line() + page.stride),
        bytes(page.bytes.begin() + y * page.stride, page.bytes.begin() + (y + 1) * page.stride))
        << "line " << y;
  }
  EXPECT_FALSE(probe.decode_line());
  EXPECT_FALSE(probe.decode_line()) << "nothing more after the end";
  EXPECT_EQ(probe.lines_decoded(), page.height);
}

TEST(StreamEndProbe, CutStreamsAllowNoHeight) {
  for (std::int32_t width : {50, 640, 1728}) {
    const bytes whole = encode_page(make_text_page(width, width / 2, 4));
    for (std::ptrdiff_t cut : {1, 2, 3, 10}) {
      const bytes stream(whole.begin(), whole.end() - cut);
      abic::stream_end_probe probe(stream, width);
      ASSERT_TRUE(probe.decode_lines(width));
      EXPECT_LT(probe.lines_decoded(), width / 2) << width << ", " << cut << " bytes cut";
      EXPECT_TRUE(probe.heights_at_end().empty()) << width << ", " << cut << " bytes cut";
    }
  }
}

TEST(StreamEndProbe, NarrowWidthsMayAllowSeveralHeights) {
  // Below 9 pels a line is no longer than the margin: the end decision lies
  // within 8 decisions of more than one line end, and more than one of
  // them can look like a flush.  The true height is always among them.
  for (std::int32_t width = 1; width <= 8; ++width) {
    for (pattern p : {pattern::random, pattern::white, pattern::sparse}) {
      const test_bitmap bm = make_bitmap(width, 50, 1, 1, p, static_cast<std::uint32_t>(width));
      const bytes stream = encode_page(bm);
      abic::stream_end_probe probe(stream, width);
      ASSERT_TRUE(probe.decode_lines(1000));
      const std::vector<std::int32_t> heights = probe.heights_at_end();
      EXPECT_NE(std::find(heights.begin(), heights.end(), 50), heights.end())
          << "width " << width << " " << pattern_name(p);
      for (std::int32_t h : heights) {
        EXPECT_LT(probe.end_decision() - std::int64_t{h} * width,
                  abic::stream_end_probe::end_margin);
      }
    }
  }
}

TEST(StreamEndProbe, StreamsShorterThanTheDecoderStartEndAtOnce) {
  for (const bytes& stream : {bytes{}, bytes{0x5A}}) {
    abic::stream_end_probe probe(stream, 100);
    EXPECT_TRUE(probe.ran_past_end());
    EXPECT_EQ(probe.end_decision(), -1);
    EXPECT_FALSE(probe.decode_line());
    EXPECT_EQ(probe.lines_decoded(), 0);
    EXPECT_TRUE(probe.heights_at_end().empty());
  }
  // The shortest stream our encoder writes, for one white line, still works.
  const bytes white = encode_page(make_bitmap(20, 1, 3, 1, pattern::white, 0));
  abic::stream_end_probe probe(white, 20);
  EXPECT_TRUE(probe.decode_lines(100));
  EXPECT_EQ(probe.heights_at_end(), std::vector<std::int32_t>{1});
}

TEST(StreamEndProbe, DecodeLinesStopsAtTheLineLimitOrTheByteAsked) {
  const test_bitmap page = make_text_page(400, 500, 5);
  const bytes stream = encode_page(page);
  abic::stream_end_probe probe(stream, 400);
  EXPECT_FALSE(probe.decode_lines(120));
  EXPECT_EQ(probe.lines_decoded(), 120);
  const std::int64_t half = static_cast<std::int64_t>(stream.size()) / 2;
  EXPECT_FALSE(probe.decode_lines(500, half));
  EXPECT_GE(probe.bytes_consumed(), half);
  EXPECT_LT(probe.lines_decoded(), 500);
  EXPECT_TRUE(probe.decode_lines(1000));
  EXPECT_EQ(probe.heights_at_end(), std::vector<std::int32_t>{500});
}

TEST(StreamEndProbe, MovedProbeGoesOn) {
  const test_bitmap page = make_text_page(300, 80, 6);
  const bytes stream = encode_page(page);
  abic::stream_end_probe first(stream, 300);
  first.decode_lines(40);
  abic::stream_end_probe moved(std::move(first));
  EXPECT_TRUE(moved.decode_lines(100));
  EXPECT_EQ(moved.heights_at_end(), std::vector<std::int32_t>{80});
}

TEST(StreamEndProbe, RefusesWidthsOutsideTheDataModel) {
  const bytes stream{0, 0};
  for (std::int32_t width : {0, -1, std::numeric_limits<std::int32_t>::max() - 6}) {
    try {
      abic::stream_end_probe probe(stream, width);
      FAIL() << "width " << width << " accepted";
    } catch (const abic::error& e) {
      EXPECT_EQ(e.code(), abic::errc::invalid_argument);
    }
  }
}

TEST(StreamEndProbeDeathTest, RunningPastTheEndPrintsNoWarning) {
  use_fresh_child_processes();
  EXPECT_EXIT(
      {
        const bytes stream = encode_page(make_text_page(100, 20, 7));
        const std::string out = capture_stdout([&] {
          abic::stream_end_probe probe(stream, 99);
          probe.decode_lines(100000);
        });
        std::exit(out.empty() && !abic::bytestring_exhausted_warned() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace abic_test
