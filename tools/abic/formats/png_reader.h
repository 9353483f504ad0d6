// Reads PNG images from bytes in memory, with libpng.
#ifndef ABIC_TOOL_FORMATS_PNG_READER_H
#define ABIC_TOOL_FORMATS_PNG_READER_H

#include <cstdint>
#include <span>

#include "formats/source_image.h"

namespace abic_tool {

// A 1-bit gray PNG arrives bi-level (PNG's 0 = black becomes our 1); every
// other PNG arrives as gray samples (palette and gray-valued RGB expanded,
// 8- or 16-bit).  Refused: colour pixels, transparent pixels, truncated or
// damaged data.  Any input gives an image or a failure.
image_result read_png(std::span<const std::uint8_t> bytes, const read_limits& limits);

}  // namespace abic_tool

#endif
