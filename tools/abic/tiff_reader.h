// Reads TIFF images from bytes in memory, with libtiff: bi-level in any
// compression libtiff knows (CCITT G3 and G4 among them) and gray of 2 to
// 16 bits.
#ifndef ABIC_TOOL_TIFF_READER_H
#define ABIC_TOOL_TIFF_READER_H

#include <cstdint>
#include <span>

#include "source_image.h"

namespace abic_tool {

struct tiff_read_result {
  image_result result;
  // Pages (image directories) in the file, when it could be opened.
  std::int32_t page_count = 0;
};

// Page `page` (1 for the first) of a TIFF file.  A 1-bit image arrives
// bi-level whatever its PhotometricInterpretation (MinIsWhite, the fax
// convention, or MinIsBlack); deeper gray arrives as samples, and so do
// RGB, palette and alpha images whose every pixel is gray and opaque
// (gray_from_colour.h).  Refused: any other colour or transparency, YCbCr,
// CMYK and Lab, separate sample planes, sample formats other than unsigned
// integers, damaged or truncated data.  Any input gives an image or a
// failure.
tiff_read_result read_tiff(std::span<const std::uint8_t> bytes, const read_limits& limits,
                           std::int32_t page);

}  // namespace abic_tool

#endif
