#include "support/test_pages.h"

#include <algorithm>
#include <cmath>

namespace abic_test {
namespace {

test_bitmap blank(std::int32_t width, std::int32_t height, int bits_per_pixel) {
  test_bitmap bm;
  bm.width = width;
  bm.height = height;
  bm.bits_per_pixel = bits_per_pixel;
  bm.stride = (width * bits_per_pixel + 7) / 8;
  bm.bytes.assign(static_cast<std::size_t>(bm.stride) * static_cast<std::size_t>(height), 0);
  return bm;
}

void fill(test_bitmap& bm, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  for (std::int32_t y = std::max(0, y0); y < std::min(bm.height, y1); ++y) {
    for (std::int32_t x = std::max(0, x0); x < std::min(bm.width, x1); ++x) bm.set_pixel(x, y, 1);
  }
}

}  // namespace

test_bitmap make_text_page(std::int32_t width, std::int32_t height, std::uint32_t seed) {
  test_bitmap page = blank(width, height, 1);
  test_random rng(seed);
  // One glyph pel is `scale` pixels: about 75 glyphs across a line.
  const std::int32_t scale = std::max(1, width / 450);
  const std::int32_t cell_w = 6 * scale;
  const std::int32_t line_h = 11 * scale;
  const std::int32_t margin = std::max(1, width / 12);
  std::int32_t y = std::max(1, width / 10);

  // Glyphs: 24 random shapes of 5 x 7 pels, about half of them inked,
  // drawn again and again as letters are in text.
  std::uint64_t glyphs[24];
  for (std::uint64_t& g : glyphs) g = std::uint64_t{rng.next()} << 32 | rng.next();

  auto draw_text_line = [&](std::int32_t top, std::int32_t right, std::int32_t size) {
    std::int32_t x = margin;
    while (x + 5 * size <= right) {
      const std::int32_t word = 2 + static_cast<std::int32_t>(rng.next() % 8);
      for (std::int32_t i = 0; i < word && x + 5 * size <= right; ++i) {
        const std::uint64_t g = glyphs[rng.next() % 24];
        for (int gy = 0; gy < 7; ++gy) {
          for (int gx = 0; gx < 5; ++gx) {
            if (((g >> (gy * 5 + gx)) & 1) != 0) {
              fill(page, x + gx * size, top + gy * size, x + (gx + 1) * size,
                   top + (gy + 1) * size);
            }
          }
        }
        x += (cell_w / scale) * size;
      }
      x += cell_w;
    }
  };

  // A title in glyphs twice the size, a rule under it, then paragraphs; a
  // filled box (a stamp or a logo) sits in the second paragraph.
  draw_text_line(y, width - 3 * margin, 2 * scale);
  y += 2 * line_h;
  fill(page, margin, y, width - margin, y + scale);
  y += line_h;
  int paragraph = 0;
  while (y + line_h < height) {
    const std::int32_t lines = 3 + static_cast<std::int32_t>(rng.next() % 6);
    for (std::int32_t i = 0; i < lines && y + line_h < height; ++i) {
      const std::int32_t right =
          i + 1 == lines ? margin + (width - 2 * margin) / 2 : width - margin;
      draw_text_line(y, right, scale);
      y += line_h;
    }
    if (++paragraph == 2) {
      fill(page, width - margin - 8 * cell_w, y, width - margin, y + 3 * line_h);
      y += 3 * line_h;
    }
    y += line_h;
  }
  return page;
}

test_bitmap make_gray_picture(std::int32_t width, std::int32_t height, std::uint32_t seed) {
  test_bitmap picture = blank(width, height, 4);
  test_random rng(seed);
  auto phase = [&] { return 6.283 * static_cast<double>(rng.next() % 1000) / 1000.0; };
  const double a = phase();
  const double b = phase();
  const double c = phase();
  const double px = 6.283 / (0.8 * width + 1);
  const double py = 6.283 / (0.9 * height + 1);
  const double pd = 6.283 / (0.6 * (width + height) + 1);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      // Smooth shading over the whole range of levels, as a photograph
      // quantised to 16 levels has, and a little grain.
      double v = 0.5 * std::sin(px * x + a) * std::cos(py * y + b) + 0.5 * std::sin(pd * (x + y) + c);
      v = 7.5 + 7.8 * v + (static_cast<double>(rng.next() % 100) - 50.0) / 150.0;
      picture.set_pixel(x, y, std::clamp(static_cast<int>(std::lround(v)), 0, 15));
    }
  }
  return picture;
}

}  // namespace abic_test
