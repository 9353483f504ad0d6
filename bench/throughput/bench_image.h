// Test images for the throughput benchmark: the CCITT pages decoded from
// JBIG files, generated pages, and PBM/PGM files from a directory.
#ifndef ABIC_BENCH_BENCH_IMAGE_H
#define ABIC_BENCH_BENCH_IMAGE_H

#include <cstdint>
#include <string>
#include <vector>

namespace abic_bench {

// Rows one byte-aligned stride apart (align 1), most significant bits first:
// 1 bit per pixel with 1 = black, or 4 bits per pixel, even pixel high.
struct bench_image {
  std::string name;
  std::string group;  // "ccitt" for the eight pages the targets aggregate over
  std::int32_t width = 0;
  std::int32_t height = 0;
  int bits_per_pixel = 1;
  std::int32_t stride = 0;
  std::vector<std::uint8_t> bytes;

  double megapixels() const { return static_cast<double>(width) * height / 1e6; }
};

// Decodes a one-plane JBIG file (BIE, any number of resolution layers) with
// libjbig at its full resolution; false when it cannot.
bool load_jbig_file(const std::string& path, bench_image* image);

// Reads a binary PBM (P4) or PGM (P5, quantised to 16 levels); false when
// the file is neither.
bool load_netpbm_file(const std::string& path, bench_image* image);

// Writes a PBM or, for 4-bit images, a PGM with maxval 15.
bool save_netpbm_file(const std::string& path, const bench_image& image);

// Generated images, deterministic.
bench_image make_text_page_600dpi();  // A4 at 600 dpi: 4960 x 7016, lines of glyphs
bench_image make_halftone();          // clustered-dot screen of a smooth image
bench_image make_noise();             // independent pels, a quarter black
bench_image make_gray_gradient();     // 4-bit photo-like gradient with texture

}  // namespace abic_bench

#endif
