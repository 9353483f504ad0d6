// One image as an input file holds it, before any choice about how to code it.
#ifndef ABIC_TOOL_SOURCE_IMAGE_H
#define ABIC_TOOL_SOURCE_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "reader_warnings.h"
#include "resolution.h"
#include "status.h"

namespace abic_tool {

// A bi-level file (PBM, 1-bit PNG or TIFF) arrives packed, so that a 600-dpi
// page costs 4 MB rather than 35; anything else arrives as gray samples.
//
//   bilevel  `bits`: rows of (width + 7) / 8 bytes, pixel x at bit 7 - x % 8
//            of byte x / 8, 1 = black (the ABIC and PBM convention, whatever
//            the file's own); padding bits 0.
//   gray     width * height brightness values, row 0 first, 0 = black ...
//            `maxval` = white (the PGM convention, whatever the file's own):
//            in `samples8` when maxval is 255 or less, so that an 8-bit
//            page costs what its pixels do, else in `samples`.
struct source_image {
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool bilevel = true;
  std::vector<std::uint8_t> bits;
  std::vector<std::uint8_t> samples8;
  std::vector<std::uint16_t> samples;
  std::uint32_t maxval = 1;
  // How the file stored it, for verbose output: "PBM", "TIFF (CCITT G4)", ...
  std::string description;
  // Where the raster's first row and column lie on the page, as TIFF's
  // Orientation tag says (1: top and left, as stored); see orientation.h.
  std::uint16_t orientation = 1;
  // As the file states it (TIFF's X/YResolution, PNG's pHYs); not known
  // for PNM, which records none.
  image_resolution resolution;
  // Damage the file's decoder recovered from while reading this image.
  reader_warnings warnings;

  std::size_t bits_stride() const noexcept { return (static_cast<std::size_t>(width) + 7) / 8; }
  std::size_t rows() const noexcept { return static_cast<std::size_t>(height); }
  std::size_t pixel_count() const noexcept { return static_cast<std::size_t>(width) * rows(); }
  bool narrow_samples() const noexcept { return maxval <= 255; }
  std::size_t sample_count() const noexcept {
    return narrow_samples() ? samples8.size() : samples.size();
  }
  std::uint32_t sample(std::size_t i) const noexcept {
    return narrow_samples() ? samples8[i] : samples[i];
  }
};

// Bounds a reader keeps to, so that a small file that claims a huge image
// is refused before memory is spent on it.
struct read_limits {
  // A 600-dpi A0 page is 0.56 Gpixel.
  std::uint64_t max_pixels = std::uint64_t{1} << 30;

  // The most bytes an input file may hold: the largest accepted image at 16
  // bits a pixel (PGM and uncompressed TIFF store it so), plus an eighth for
  // the formats' framing (PNG's filter byte per row, stored deflate blocks,
  // TIFF's strip tables) and 1 MiB for headers and metadata.  Anything
  // longer cannot be an image this tool takes, whatever it claims, and is
  // not read further: a device or a pipe that never ends costs this much.
  std::uint64_t max_input_bytes() const noexcept {
    return 2 * max_pixels + max_pixels / 8 + (std::uint64_t{1} << 20);
  }
};

// What a reader gives back: an image, or the reason it could not.
struct image_result {
  std::optional<source_image> image;
  status outcome = status::ok();

  static image_result failure(std::string message) {
    return {std::nullopt, status::failure(std::move(message))};
  }
};

}  // namespace abic_tool

#endif
