/*
 * Supplies test images in one packed layout, read from JBIG or binary netpbm files or drawn by
 * generators, and writes them back as netpbm. Rows run top to bottom, stride bytes each, with the
 * leftmost pel in the highest bits: one bit per pel where a set bit is ink, or one 4-bit level per
 * pel. The loaders fill the caller's image and return false on failure. The generators start from
 * a zeroed image and OR pels into it, drawing any randomness from fixed seeds, so every run gives
 * the same bytes.
 */
#include "bench_image.h"

// JBIG-KIT's header declares C functions without extern "C".
extern "C" {
#include <jbig.h>
}

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace abic_bench {
namespace {

// An unreadable file gives an empty vector, the same as an empty file; the loaders reject both by
// size.
std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The directory is cut off before the dot is looked for, so dots in directory names do not count.
// "scans/a.b.pbm" gives "a.b".
std::string base_name(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Coordinates are not checked, so callers must stay inside the image. x = 10 sets mask 0x20 in the
// row's byte 1.
void set_pel(bench_image* im, std::int32_t x, std::int32_t y) {
  im->bytes[static_cast<std::size_t>(y) * static_cast<std::size_t>(im->stride) +
            static_cast<std::size_t>(x >> 3)] |= static_cast<std::uint8_t>(0x80u >> (x & 7));
}

bench_image blank(const char* name, std::int32_t width, std::int32_t height, int bpp) {
  bench_image im;
  im.name = name;
  im.group = "generated";
  im.width = width;
  im.height = height;
  im.bits_per_pixel = bpp;
  // Rounds up to whole bytes: 1725 bi-level pels need 216 bytes.
  im.stride = (width * bpp + 7) / 8;
  im.bytes.assign(static_cast<std::size_t>(im.stride) * static_cast<std::size_t>(height), 0);
  return im;
}

// The seed must not be zero, because a zero state stays zero for good.
struct xorshift {
  std::uint32_t s;
  std::uint32_t next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
};

}  // namespace

bool load_jbig_file(const std::string& path, bench_image* image) {
  std::vector<std::uint8_t> data = read_file(path);
  if (data.empty()) return false;
  jbg_dec_state d;
  jbg_dec_init(&d);
  std::size_t used = 0;
  const int rc = jbg_dec_in(&d, data.data(), data.size(), &used);
  // JBG_EOK means the whole image was decoded; a truncated file gives another code. Only
  // single-plane images fit the bi-level layout.
  bool ok = rc == JBG_EOK && d.planes == 1;
  if (ok) {
    image->name = base_name(path);
    image->width = static_cast<std::int32_t>(jbg_dec_getwidth(&d));
    image->height = static_cast<std::int32_t>(jbg_dec_getheight(&d));
    image->bits_per_pixel = 1;
    image->stride = (image->width + 7) / 8;
    const std::uint8_t* pels = jbg_dec_getimage(&d, 0);
    // The decoder owns the pels, so they are copied before jbg_dec_free, which runs on failure as
    // well.
    image->bytes.assign(pels, pels + jbg_dec_getsize(&d));
  }
  jbg_dec_free(&d);
  return ok;
}

bool load_netpbm_file(const std::string& path, bench_image* image) {
  const std::vector<std::uint8_t> data = read_file(path);
  if (data.size() < 3 || data[0] != 'P' || (data[1] != '4' && data[1] != '5')) return false;
  const bool pgm = data[1] == '5';
  // Header: magic, width, height, (maxval), each separated by whitespace or
  // comments, then exactly one whitespace byte before the pixels.
  std::size_t at = 2;
  // The maxval of 1 stands in for P4, which has no such field, so that the range check below
  // passes.
  long fields[3] = {0, 0, 1};
  for (int f = 0; f < (pgm ? 3 : 2); ++f) {
    while (at < data.size() && (std::isspace(data[at]) != 0 || data[at] == '#')) {
      // Stops on the newline, which the enclosing loop then skips as whitespace.
      if (data[at] == '#') {
        while (at < data.size() && data[at] != '\n') ++at;
      } else {
        ++at;
      }
    }
    // A field without digits stays 0 and is rejected by the range check.
    long v = 0;
    while (at < data.size() && std::isdigit(data[at]) != 0) v = v * 10 + (data[at++] - '0');
    fields[f] = v;
  }
  // Exactly one byte is skipped, since a pixel byte may itself have the value of a whitespace
  // character.
  ++at;
  const long width = fields[0];
  const long height = fields[1];
  const long maxval = fields[2];
  // A maxval above 255 would mean two-byte samples, which the loop below does not read. The size
  // limits keep width * height within 2^40.
  if (width <= 0 || height <= 0 || maxval <= 0 || maxval > 255 || width > 1 << 20 ||
      height > 1 << 20) {
    return false;
  }
  image->name = base_name(path);
  image->group = "files";
  image->width = static_cast<std::int32_t>(width);
  image->height = static_cast<std::int32_t>(height);
  image->bits_per_pixel = pgm ? 4 : 1;
  image->stride = static_cast<std::int32_t>((width * image->bits_per_pixel + 7) / 8);
  const std::size_t raw =
      pgm ? static_cast<std::size_t>(width * height)
          : static_cast<std::size_t>(image->stride) * static_cast<std::size_t>(height);
  // Checked before any pixel is read; extra bytes after the pixels are ignored. On this failure
  // the image's name and dimensions have already been overwritten.
  if (data.size() < at + raw) return false;
  if (!pgm) {
    image->bytes.assign(data.begin() + static_cast<std::ptrdiff_t>(at),
                        data.begin() + static_cast<std::ptrdiff_t>(at + raw));
    return true;
  }
  image->bytes.assign(static_cast<std::size_t>(image->stride) * static_cast<std::size_t>(height),
                      0);
  for (long y = 0; y < height; ++y) {
    for (long x = 0; x < width; ++x) {
      const long v = data[at + static_cast<std::size_t>(y * width + x)];
      // Rescales to 0..15 with rounding: with maxval 255, a sample of 128 gives (1920 + 127) / 255
      // = 8.
      const auto level = static_cast<std::uint8_t>((v * 15 + maxval / 2) / maxval);
      image->bytes[static_cast<std::size_t>(y * image->stride + x / 2)] |=
          static_cast<std::uint8_t>((x & 1) != 0 ? level : level << 4);
    }
  }
  return true;
}

bool save_netpbm_file(const std::string& path, const bench_image& image) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  if (image.bits_per_pixel == 1) {
    // P4 uses the same packing as the image in memory, so the bytes go out unchanged.
    std::fprintf(f, "P4\n%d %d\n", image.width, image.height);
    std::fwrite(image.bytes.data(), 1, image.bytes.size(), f);
  } else {
    // With maxval 15 the levels need no scaling, but P5 takes a whole byte per pel, so the nibbles
    // are split.
    std::fprintf(f, "P5\n%d %d\n15\n", image.width, image.height);
    for (std::int32_t y = 0; y < image.height; ++y) {
      for (std::int32_t x = 0; x < image.width; ++x) {
        const std::uint8_t b = image.bytes[static_cast<std::size_t>(y * image.stride + x / 2)];
        std::fputc((x & 1) != 0 ? b & 0x0F : b >> 4, f);
      }
    }
  }
  return std::fclose(f) == 0;
}

bench_image make_text_page_600dpi() {
  // Lines of "words" built from 64 random glyphs the size of 10-point type
  // at 600 dpi.  Each glyph is two to four strokes of a round pen, so its
  // outlines are curved and no two scan lines repeat the way blown-up pixel
  // fonts would.  Margins, word gaps and paragraph breaks give the white
  // runs of a real page.
  bench_image im = blank("a4-600dpi", 4960, 7016, 1);
  xorshift rng{20240611u};
  constexpr std::int32_t glyph_w = 34, glyph_h = 46, pen = 4;
  std::vector<std::vector<bool>> glyphs(64);
  for (std::vector<bool>& g : glyphs) {
    g.assign(glyph_w * glyph_h, false);
    const int strokes = 2 + static_cast<int>(rng.next() % 3);
    for (int s = 0; s < strokes; ++s) {
      // End points keep a pen's width from the box edge: x is 4..29 in a box of 34, so the stroke
      // radius of 3.6 is never clipped.
      const double x0 = pen + rng.next() % (glyph_w - 2 * pen),
                   y0 = pen + rng.next() % (glyph_h - 2 * pen);
      const double x1 = pen + rng.next() % (glyph_w - 2 * pen),
                   y1 = pen + rng.next() % (glyph_h - 2 * pen);
      for (std::int32_t y = 0; y < glyph_h; ++y) {
        for (std::int32_t x = 0; x < glyph_w; ++x) {
          // Distance from the pel to the segment.
          const double dx = x1 - x0, dy = y1 - y0;
          const double len2 = dx * dx + dy * dy;
          // A stroke whose ends coincide has no direction; t = 0 makes it a round dot.
          double t = len2 > 0 ? ((x - x0) * dx + (y - y0) * dy) / len2 : 0;
          // Clamping to the segment gives the strokes round ends.
          t = t < 0 ? 0 : t > 1 ? 1 : t;
          if (std::hypot(x - (x0 + t * dx), y - (y0 + t * dy)) <= pen * 0.9) {
            g[static_cast<std::size_t>(y * glyph_w + x)] = true;
          }
        }
      }
    }
  }
  const std::int32_t advance = glyph_w + 6;
  const std::int32_t line_pitch = glyph_h + 30;
  for (std::int32_t top = 400; top + line_pitch < im.height - 400; top += line_pitch) {
    if (rng.next() % 12 == 0) continue;  // paragraph break
    std::int32_t x = 350;
    // A random right margin for each line, up to 599 pels further in, leaves the text ragged.
    const std::int32_t right = im.width - 350 - static_cast<std::int32_t>(rng.next() % 600);
    while (x + advance < right) {
      const std::int32_t letters = 2 + static_cast<std::int32_t>(rng.next() % 8);
      // Testing x + advance keeps the whole glyph left of the margin, so set_pel needs no
      // clipping.
      for (std::int32_t l = 0; l < letters && x + advance < right; ++l, x += advance) {
        const std::vector<bool>& g = glyphs[rng.next() % 64];
        for (std::int32_t py = 0; py < glyph_h; ++py) {
          for (std::int32_t px = 0; px < glyph_w; ++px) {
            if (g[static_cast<std::size_t>(py * glyph_w + px)]) set_pel(&im, x + px, top + py);
          }
        }
      }
      x += advance;  // word gap
    }
  }
  return im;
}

bench_image make_halftone() {
  // A smooth image (overlapping radial waves) through an 8 x 8 clustered-dot
  // screen: the dense, regular texture of a printed photo.
  bench_image im = blank("halftone", 2400, 2400, 1);
  // Thresholds 0..63, each used once, grow from two centres per cell. A level of 0.25 gives 16,
  // which exceeds thresholds 0 to 15 plus 0.5, so 16 of the 64 pels are set.
  static const int screen[8][8] = {
      {24, 10, 12, 26, 35, 47, 49, 37}, {8, 0, 2, 14, 45, 59, 61, 51},
      {22, 6, 4, 16, 43, 57, 63, 53},   {30, 20, 18, 28, 33, 41, 55, 39},
      {34, 46, 48, 36, 25, 11, 13, 27}, {44, 58, 60, 50, 9, 1, 3, 15},
      {42, 56, 62, 52, 23, 7, 5, 17},   {32, 40, 54, 38, 31, 21, 19, 29}};
  for (std::int32_t y = 0; y < im.height; ++y) {
    for (std::int32_t x = 0; x < im.width; ++x) {
      const double u = x / 300.0;
      const double v = y / 300.0;
      const double level = 0.5 + 0.25 * std::sin(u * 1.7 + std::cos(v)) +
                           0.25 * std::cos(std::hypot(u - 4, v - 3) * 2.1);
      if (level * 64 > screen[y & 7][x & 7] + 0.5) set_pel(&im, x, y);
    }
  }
  return im;
}

bench_image make_noise() {
  bench_image im = blank("noise", 1728, 2376, 1);
  xorshift rng{7u};
  for (std::int32_t y = 0; y < im.height; ++y) {
    for (std::int32_t x = 0; x < im.width; ++x) {
      // Sets about one pel in four, each independently of its neighbours, so there is little
      // context to predict from.
      if ((rng.next() & 3) == 0) set_pel(&im, x, y);
    }
  }
  return im;
}

bench_image make_gray_gradient() {
  // Smooth light falling across the frame with a soft round object and fine
  // grain: the statistics of a scanned photo reduced to 16 levels.
  bench_image im = blank("gray4-photo", 1600, 1200, 4);
  xorshift rng{99u};
  for (std::int32_t y = 0; y < im.height; ++y) {
    for (std::int32_t x = 0; x < im.width; ++x) {
      const double base = 0.15 + 0.7 * (x + 0.5 * y) / (im.width + 0.5 * im.height);
      const double r = std::hypot(x - 1000.0, y - 500.0) / 300.0;
      // The cosine falls to zero at r = 1, so the object fades into the background without a step.
      const double object = r < 1 ? 0.3 * std::cos(r * 1.5707963) : 0.0;
      // Grain of at most 0.03 either way is under half a gray step (1/15), so it mainly roughens
      // the borders between levels.
      const double grain = (static_cast<double>(rng.next() % 1000) / 1000.0 - 0.5) * 0.06;
      double v = base + object + grain;
      // Keeps the level in 0..15, so that it cannot spill into the neighbouring pel's nibble.
      v = v < 0 ? 0 : v > 1 ? 1 : v;
      const auto level = static_cast<std::uint8_t>(std::lround(v * 15));
      im.bytes[static_cast<std::size_t>(y * im.stride + x / 2)] |=
          static_cast<std::uint8_t>((x & 1) != 0 ? level : level << 4);
    }
  }
  return im;
}

}  // namespace abic_bench
