// abic::find_size: with the width given it finds the height exactly, a scan
// over widths ranks the true size first, and a stream that lost its end
// gets no exact size.

#include <gtest/gtest.h>

#if defined(__linux__)
#include <sched.h>
#endif

#include <string>
#include <thread>
#include <vector>

#include "abic/abic.hpp"
#include "abic/abic_probe.hpp"
#include "api/probe/page_widths.h"
#include "support/test_images.h"
#include "support/test_pages.h"

namespace abic_test {
namespace {

using abic::default_scan_widths;
using abic::scan_order;
using abic::usual_page_widths;
using probe_settings = abic::size_search_options;
using probe_reading = abic::size_candidate;

// The proved readings and the partial ones apart, with the search's counts.
struct probe_outcome {
  std::vector<probe_reading> readings;
  std::vector<probe_reading> partial;
  abic::size_search_stats counts;
};

probe_outcome probe_stream(const std::vector<std::uint8_t>& stream,
                           const probe_settings& settings) {
  probe_outcome outcome;
  for (const probe_reading& c : abic::find_size(stream, settings, &outcome.counts)) {
    (c.proved ? outcome.readings : outcome.partial).push_back(c);
  }
  EXPECT_TRUE(outcome.readings.empty() || outcome.partial.empty())
      << "partial readings come only when nothing is proved";
  return outcome;
}

struct image_case {
  std::string name;
  test_bitmap image;
};

abic::pixel_format format_of(const test_bitmap& bm) {
  return bm.bits_per_pixel == 1 ? abic::pixel_format::bilevel : abic::pixel_format::gray4;
}

std::vector<std::uint8_t> encode(const test_bitmap& bm) {
  return abic::encode({bm.bytes.data(), bm.width, bm.height, bm.stride, format_of(bm)});
}

std::string size_of(std::int32_t width, std::int32_t height, abic::pixel_format format) {
  std::string text = std::to_string(width);
  text.append("x").append(std::to_string(height));
  if (format == abic::pixel_format::gray4) text.append(" gray");
  return text;
}

std::string readings_of(const probe_outcome& outcome) {
  std::string text;
  for (const probe_reading& r : outcome.readings) {
    text.append(size_of(r.width, r.height, r.format)).append("; ");
  }
  return text.empty() ? "none" : text;
}

probe_settings settings_for(std::vector<std::int32_t> widths) {
  probe_settings settings;
  settings.widths = scan_order(widths);
  settings.threads = std::max(2u, std::thread::hardware_concurrency());
  return settings;
}

std::vector<std::int32_t> range(std::int32_t first, std::int32_t last) {
  std::vector<std::int32_t> widths;
  for (std::int32_t w = first; w <= last; ++w) widths.push_back(w);
  return widths;
}

// Expects the true size of `bm` to be the first reading.
void expect_first(const probe_outcome& outcome, const test_bitmap& bm, const std::string& name) {
  ASSERT_FALSE(outcome.readings.empty()) << name;
  const probe_reading& best = outcome.readings.front();
  EXPECT_EQ(size_of(best.width, best.height, best.format),
            size_of(bm.width, bm.height, format_of(bm)))
      << name << ": " << readings_of(outcome);
}

std::vector<image_case> table() {
  std::vector<image_case> cases;
  auto add = [&](const char* kind, test_bitmap bm) {
    std::string name = kind;
    name.append(" ").append(size_of(bm.width, bm.height, format_of(bm)));
    cases.push_back({std::move(name), std::move(bm)});
  };
  // Fax-like pages cut at heights that end in the top margin, in the text,
  // in the box, and a whole page.
  for (std::int32_t width : {9, 13, 64, 203, 640, 1728, 2480}) {
    for (std::int32_t height : {1, 5, 33, 210, width * 4 / 3}) {
      add("page", make_text_page(width, height, static_cast<std::uint32_t>(width ^ height)));
    }
  }
  for (std::int32_t width : {9, 50, 300}) {
    add("noise", make_bitmap(width, 40, (width + 7) / 8, 1, pattern::random, 3));
    add("sparse", make_bitmap(width, 80, (width + 7) / 8, 1, pattern::sparse, 4));
    add("gray noise", make_bitmap(width, 7, (4 * width + 7) / 8, 4, pattern::random, 5));
  }
  for (std::int32_t width : {30, 97, 600}) {
    for (std::int32_t height : {16, 61}) {
      add("gray picture", make_gray_picture(width, height, static_cast<std::uint32_t>(width)));
    }
  }
  return cases;
}

TEST(ProbeWidth, FindsTheHeightExactly) {
  for (const image_case& c : table()) {
    const std::vector<std::uint8_t> stream = encode(c.image);
    probe_settings settings = settings_for({c.image.width});
    settings.exhaustive = true;
    const probe_outcome outcome = probe_stream(stream, settings);
    ASSERT_EQ(outcome.counts.reproduced, 1u) << c.name;
    // Both readings of a line count that is a multiple of 4 reproduce the
    // stream; the true one must be among them, and first where the image
    // gives evidence (text, pictures: not noise, which has none).
    bool found = false;
    for (const probe_reading& r : outcome.readings) {
      found |=
          r.width == c.image.width && r.height == c.image.height && r.format == format_of(c.image);
    }
    EXPECT_TRUE(found) << c.name << ": " << readings_of(outcome);
    if (c.name.find("noise") == std::string::npos && c.name.find("sparse") == std::string::npos) {
      expect_first(outcome, c.image, c.name);
    }
  }
}

TEST(ProbeScan, RanksTheTrueSizeFirst) {
  struct scan_case {
    const char* name;
    test_bitmap image;
    std::vector<std::int32_t> widths;
  };
  std::vector<scan_case> cases;
  // The default scan, thinned to every third width (1002 stays in) to keep
  // the suite quick on small machines; the usual page widths stay in.
  std::vector<std::int32_t> default_thinned;
  for (std::int32_t w : default_scan_widths()) {
    const auto& usual = usual_page_widths();
    if (w % 3 == 0 || std::find(usual.begin(), usual.end(), w) != usual.end()) {
      default_thinned.push_back(w);
    }
  }
  cases.push_back({"fax page", make_text_page(1728, 1100, 1), default_thinned});
  cases.push_back({"scanned page", make_text_page(1002, 1400, 2), default_thinned});
  cases.push_back({"page of 100 lines", make_text_page(640, 100, 3), range(400, 1200)});
  cases.push_back({"narrow page", make_text_page(23, 300, 4), range(9, 200)});
  cases.push_back({"gray picture", make_gray_picture(97, 61, 5), range(9, 400)});
  cases.push_back({"noise", make_bitmap(100, 60, 13, 1, pattern::random, 6), range(50, 250)});
  for (const scan_case& c : cases) {
    const probe_outcome outcome = probe_stream(encode(c.image), settings_for(c.widths));
    expect_first(outcome, c.image, c.name);
    EXPECT_EQ(outcome.counts.reproduced, 1u) << c.name << ": " << readings_of(outcome);
  }
}

// A photograph printed by error diffusion codes at a rate near that of the
// noise wrong widths decode, and from a few kilobytes on wrong widths grow
// cheaper than it: the true width must be held from its early lead, not
// found only by decoding every width to the end.
test_bitmap error_diffused(const test_bitmap& gray) {
  test_bitmap out;
  out.width = gray.width;
  out.height = gray.height;
  out.stride = (gray.width + 7) / 8;
  out.bits_per_pixel = 1;
  out.bytes.assign(static_cast<std::size_t>(out.stride) * static_cast<std::size_t>(out.height), 0);
  std::vector<double> error(static_cast<std::size_t>(gray.width) + 2, 0);
  std::vector<double> below(error.size(), 0);
  for (std::int32_t y = 0; y < gray.height; ++y) {
    for (std::int32_t x = 0; x < gray.width; ++x) {
      const std::uint8_t byte =
          gray.bytes[static_cast<std::size_t>(y) * static_cast<std::size_t>(gray.stride) +
                     static_cast<std::size_t>(x / 2)];
      const int level = x % 2 == 0 ? byte >> 4 : byte & 15;
      const auto i = static_cast<std::size_t>(x) + 1;
      const double want = level / 15.0 + error[i];
      const bool black = want < 0.5;  // 0 is black in gray, 1 is black in bi-level
      const double e = want - (black ? 0.0 : 1.0);
      if (black) {
        out.bytes[static_cast<std::size_t>(y) * static_cast<std::size_t>(out.stride) +
                  static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
      }
      error[i + 1] += e * 7 / 16;
      below[i - 1] += e * 3 / 16;
      below[i] += e * 5 / 16;
      below[i + 1] += e * 1 / 16;
    }
    error.swap(below);
    std::fill(below.begin(), below.end(), 0.0);
  }
  return out;
}

TEST(ProbeScan, ErrorDiffusedPictureIsFoundInTheFirstPass) {
  const test_bitmap picture = error_diffused(make_gray_picture(1200, 900, 11));

  const probe_outcome outcome = probe_stream(encode(picture), settings_for(range(400, 2000)));
  expect_first(outcome, picture, "error-diffused picture");
  EXPECT_FALSE(outcome.counts.second_pass) << "found only by decoding every width again";
}

TEST(ProbeScan, StreamThatLostItsEndHasNoExactSize) {
  const test_bitmap page = make_text_page(1728, 1100, 7);
  const std::vector<std::uint8_t> whole = encode(page);
  for (std::size_t cut : {std::size_t{1}, whole.size() / 3}) {
    const std::vector<std::uint8_t> stream(whole.begin(),
                                           whole.end() - static_cast<std::ptrdiff_t>(cut));
    const probe_outcome outcome = probe_stream(stream, settings_for(range(1500, 2000)));
    EXPECT_TRUE(outcome.readings.empty()) << readings_of(outcome);
    // The true width's reading stands out, ending where the stream does.
    ASSERT_FALSE(outcome.partial.empty());
    EXPECT_EQ(outcome.partial.front().width, 1728);
    EXPECT_TRUE(outcome.partial.front().stood_out);
    EXPECT_LT(outcome.partial.front().height - 1, page.height);
    EXPECT_FALSE(outcome.counts.second_pass) << "a width stood out: nothing to decode again";
  }
}

TEST(ProbeScan, StreamFromAnotherWriterHasNoExactSize) {
  // Padded to a multiple of 4 bytes with zeros, or ending on a byte more:
  // the reader no longer runs out right after the last line.
  const test_bitmap page = make_text_page(640, 500, 8);
  std::vector<std::uint8_t> padded = encode(page);
  padded.insert(padded.end(), 4, 0);
  const probe_outcome outcome = probe_stream(padded, settings_for(range(600, 700)));
  EXPECT_TRUE(outcome.readings.empty()) << readings_of(outcome);
}

TEST(ProbeWidth, BlankImageFitsEverySizeOfItsPelCount) {
  // All white codes the same decisions in the same context whatever the
  // width: nothing can tell 640x40 from 400x64.
  const test_bitmap blank = make_bitmap(640, 40, 80, 1, pattern::white, 0);
  const probe_outcome outcome = probe_stream(encode(blank), settings_for(range(300, 1100)));
  ASSERT_FALSE(outcome.readings.empty());
  for (const probe_reading& r : outcome.readings) {
    EXPECT_EQ(r.evidence.black_pels, 0) << size_of(r.width, r.height, r.format);
    EXPECT_EQ(std::int64_t{r.width} * r.height * (r.format == abic::pixel_format::gray4 ? 4 : 1),
              640 * 40);
  }
  EXPECT_EQ(outcome.counts.reproduced, 6u) << readings_of(outcome);  // 320 400 512 640 800 1024
}

TEST(ProbeWidth, NarrowWidthsListEveryHeightThatReproduces) {
  for (std::int32_t width = 1; width <= 8; ++width) {
    const test_bitmap bm = make_bitmap(width, 30, 1, 1, pattern::random, 9);
    probe_settings settings = settings_for({width});
    settings.exhaustive = true;
    const probe_outcome outcome = probe_stream(encode(bm), settings);
    bool found = false;
    for (const probe_reading& r : outcome.readings) {
      found |= r.height == 30 && r.format == abic::pixel_format::bilevel;
    }
    EXPECT_TRUE(found) << "width " << width << ": " << readings_of(outcome);
  }
}

TEST(ProbeScan, StopsAtTheFirstSizeWhenAsked) {
  const test_bitmap page = make_text_page(1728, 600, 10);
  probe_settings settings = settings_for(range(1000, 3000));
  settings.stop_at_first = true;
  settings.threads = 1;
  const probe_outcome outcome = probe_stream(encode(page), settings);
  expect_first(outcome, page, "fax page");
  EXPECT_LE(outcome.counts.widths, 17u) << "the references, then 1728, which ends the scan";
}

#if defined(__linux__)
// Left to choose (threads = 0), the search takes one thread per CPU the
// process may run on, not one per CPU of the machine: under taskset or a
// container's cpuset the others would only contend.
TEST(ProbeScan, ThreadsFollowTheAffinity) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (std::size_t cpu = 0; cpu < static_cast<std::size_t>(CPU_SETSIZE); ++cpu) {
    if (CPU_ISSET(cpu, &saved)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const test_bitmap page = make_text_page(400, 100, 3);
  probe_settings settings = settings_for(range(390, 410));
  settings.threads = 0;
  const probe_outcome outcome = probe_stream(encode(page), settings);
  sched_setaffinity(0, sizeof saved, &saved);
  EXPECT_EQ(outcome.counts.threads, 1u);
  expect_first(outcome, page, "page on one CPU");
}
#endif

TEST(PageWidths, UsualWidthsComeFirst) {
  const std::vector<std::int32_t> order = scan_order({3000, 2480, 1000, 1728, 1000});
  EXPECT_EQ(order, (std::vector<std::int32_t>{1728, 2480, 1000, 3000}));
  const std::vector<std::int32_t> defaults = default_scan_widths();
  for (std::int32_t w : {420, 1728, 2048, 2432, 2480, 2550, 3508, 4960, 5100, 7016}) {
    EXPECT_NE(std::find(defaults.begin(), defaults.end(), w), defaults.end()) << w;
  }
}

}  // namespace
}  // namespace abic_test
