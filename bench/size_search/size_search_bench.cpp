// The size search (abic::find_size) on A4 pages at 300 dpi: time of the
// default scan, per page, on a given number of threads.
//
// Pages are generated (deterministic): text, text around a photograph
// printed by error diffusion (the magazine page), text around a
// clustered-dot halftone, and a whole page of error diffusion; PBM files
// named on the command line are added.  Each page is encoded, the search
// is checked to rank the true size first, then timed: median, fastest and
// slowest of --reps runs after one warm-up.
//
//   abic_size_search_bench [--threads N] [--reps N] [--save DIR] [FILE.pbm ...]
//
// --save writes the generated pages to DIR as PBM, for other tools.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "abic/abic.hpp"
#include "abic/abic_probe.hpp"

namespace {

constexpr std::int32_t a4_width = 2480;
constexpr std::int32_t a4_height = 3508;

struct page {
  std::string name;
  abic::bitmap image;
};

std::uint32_t next_random(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

// Lines of "words": runs of glyph-sized boxes with random holes, 300 dpi
// 10-point text (glyphs about 24 pels high, lines 50 pels apart), margins of
// an inch.
void draw_text(abic::bitmap& image, std::uint32_t seed, std::int32_t skip_top,
               std::int32_t skip_bottom, std::int32_t skip_left, std::int32_t skip_right) {
  std::uint32_t rng = seed;
  for (std::int32_t top = 300; top + 30 < image.height() - 300; top += 50) {
    std::int32_t x = 300;
    while (x < image.width() - 300) {
      const std::int32_t word = 3 + static_cast<std::int32_t>(next_random(rng) % 8);
      for (std::int32_t g = 0; g < word && x < image.width() - 320; ++g, x += 20) {
        const std::uint32_t shape = next_random(rng);
        for (std::int32_t y = 0; y < 24; ++y) {
          for (std::int32_t dx = 0; dx < 16; ++dx) {
            const std::int32_t px = x + dx;
            const std::int32_t py = top + y;
            if (py >= skip_top && py < skip_bottom && px >= skip_left && px < skip_right) continue;
            const bool stroke = ((shape >> ((y / 6) * 4 + dx / 4)) & 1u) != 0;
            if (stroke) image.set_pixel(px, py, 1);
          }
        }
      }
      x += 24;
    }
  }
}

// A smooth picture with some grain, 0 (black) to 1 (white).
double picture(std::int32_t x, std::int32_t y, std::uint32_t& rng) {
  const double v =
      0.5 + 0.3 * std::sin(x / 97.0) * std::cos(y / 131.0) + 0.15 * std::sin((x + 2 * y) / 41.0);
  return std::clamp(v + (static_cast<double>(next_random(rng) % 1000) / 1000.0 - 0.5) * 0.1, 0.0,
                    1.0);
}

void draw_error_diffused(abic::bitmap& image, std::int32_t left, std::int32_t top,
                         std::int32_t width, std::int32_t height) {
  std::uint32_t rng = 7;
  std::vector<double> error(static_cast<std::size_t>(width) + 2, 0);
  std::vector<double> below(error.size(), 0);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      const auto i = static_cast<std::size_t>(x) + 1;
      const double want = picture(x, y, rng) + error[i];
      const bool black = want < 0.5;
      const double e = want - (black ? 0.0 : 1.0);
      if (black) image.set_pixel(left + x, top + y, 1);
      error[i + 1] += e * 7 / 16;
      below[i - 1] += e * 3 / 16;
      below[i] += e * 5 / 16;
      below[i + 1] += e / 16;
    }
    error.swap(below);
    std::fill(below.begin(), below.end(), 0.0);
  }
}

void draw_clustered(abic::bitmap& image, std::int32_t left, std::int32_t top, std::int32_t width,
                    std::int32_t height) {
  // An 8 x 8 cell grown from its centre: a dot of the cell's darkness.
  std::uint32_t rng = 9;
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      const double dx = (x % 8) - 3.5;
      const double dy = (y % 8) - 3.5;
      const double rank = (dx * dx + dy * dy) / 24.5;  // 0 at the centre, 1 in the corners
      if (1.0 - picture(x, y, rng) > rank) image.set_pixel(left + x, top + y, 1);
    }
  }
}

std::vector<page> generated_pages() {
  std::vector<page> pages;
  auto blank = [] { return abic::bitmap(a4_width, a4_height, abic::pixel_format::bilevel); };
  pages.push_back({"text", blank()});
  draw_text(pages.back().image, 1, 0, 0, 0, 0);
  pages.push_back({"text + error-diffused photo", blank()});
  draw_text(pages.back().image, 2, 900, 2300, 340, 2140);
  draw_error_diffused(pages.back().image, 340, 900, 1800, 1400);
  pages.push_back({"text + clustered-dot photo", blank()});
  draw_text(pages.back().image, 3, 900, 2300, 340, 2140);
  draw_clustered(pages.back().image, 340, 900, 1800, 1400);
  pages.push_back({"error-diffused page", blank()});
  draw_error_diffused(pages.back().image, 0, 0, a4_width, a4_height);
  return pages;
}

// A binary PBM (P4) without comments.
bool load_pbm(const std::string& path, page& out) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  std::int32_t width = 0;
  std::int32_t height = 0;
  if (!(in >> magic >> width >> height) || magic != "P4" || width < 1 || height < 1) return false;
  in.get();
  out.name = path;
  out.image = abic::bitmap(width, height, abic::pixel_format::bilevel);
  in.read(reinterpret_cast<char*>(out.image.data()),
          static_cast<std::streamsize>(out.image.size_bytes()));
  return static_cast<bool>(in);
}

bool save_pbm(const std::string& path, const abic::bitmap& image) {
  std::ofstream out(path, std::ios::binary);
  out << "P4\n" << image.width() << " " << image.height() << "\n";
  out.write(reinterpret_cast<const char*>(image.data()),
            static_cast<std::streamsize>(image.size_bytes()));
  return static_cast<bool>(out);
}

double seconds_of(const std::vector<std::uint8_t>& stream, const abic::size_search_options& o,
                  abic::size_search_stats& stats, std::vector<abic::size_candidate>& found) {
  const auto start = std::chrono::steady_clock::now();
  found = abic::find_size(stream, o, &stats);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = 4;
  int reps = 5;
  std::string save_dir;
  std::vector<page> pages = generated_pages();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--threads" && i + 1 < argc) {
      threads = static_cast<unsigned>(std::atoi(argv[++i]));
    } else if (arg == "--save" && i + 1 < argc) {
      save_dir = argv[++i];
    } else if (arg == "--reps" && i + 1 < argc) {
      reps = std::max(1, std::atoi(argv[++i]));
    } else {
      page p;
      if (!load_pbm(arg, p)) {
        std::fprintf(stderr, "%s: not a binary PBM\n", arg.c_str());
        return 2;
      }
      pages.push_back(std::move(p));
    }
  }
  if (!save_dir.empty()) {
    for (std::size_t i = 0; i < 4; ++i) {
      const std::string path = save_dir + "/page" + std::to_string(i + 1) + ".pbm";
      if (!save_pbm(path, pages[i].image)) {
        std::fprintf(stderr, "%s: cannot write\n", path.c_str());
        return 2;
      }
    }
    return 0;
  }
  abic::size_search_options options;
  options.threads = threads;
  std::printf("default scan on %u threads, median (fastest .. slowest) of %d runs\n", threads,
              reps);
  int failures = 0;
  for (const page& p : pages) {
    const std::vector<std::uint8_t> stream = abic::encode(p.image.view());
    abic::size_search_stats stats;
    std::vector<abic::size_candidate> found;
    (void)seconds_of(stream, options, stats, found);
    const bool right = !found.empty() && found.front().proved &&
                       found.front().width == p.image.width() &&
                       found.front().height == p.image.height();
    if (!right) ++failures;
    std::vector<double> times;
    for (int r = 0; r < reps; ++r) times.push_back(seconds_of(stream, options, stats, found));
    std::sort(times.begin(), times.end());
    std::printf("%-32s %5dx%-5d %8zu bytes  %6.2f s (%.2f .. %.2f)  %s%s\n", p.name.c_str(),
                p.image.width(), p.image.height(), stream.size(), times[times.size() / 2],
                times.front(), times.back(), right ? "found" : "NOT FOUND",
                stats.second_pass ? ", second pass" : "");
  }
  return failures == 0 ? 0 : 1;
}
