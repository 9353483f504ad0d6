// TIFF's Orientation tag: where the stored raster's first row and first
// column lie on the page as it is meant to be seen.
//
//   1 top, left     (as stored)      5 left, top     (transposed)
//   2 top, right    (mirrored)       6 right, top    (turned a quarter clockwise)
//   3 bottom, right (turned half)    7 right, bottom (transverse)
//   4 bottom, left  (flipped)        8 left, bottom  (turned a quarter anticlockwise)
//
// Scanners and cameras write the page as the sensor met it and set the tag;
// viewers and tifftopnm show it turned.  Coding the raw raster would give a
// stream whose size (for 5 to 8, width and height swapped) and content are
// not the page the user sees.
#ifndef ABIC_TOOL_ORIENTATION_H
#define ABIC_TOOL_ORIENTATION_H

#include <cstdint>

#include "source_image.h"

namespace abic_tool {

inline constexpr std::uint16_t orientation_as_stored = 1;

// Turns `image` from its stored orientation (`image.orientation`, 1 to 8)
// into the upright page, and marks it as stored (1).  Any other value is
// left as it is, as TIFF readers do.
void apply_orientation(source_image& image);

}  // namespace abic_tool

#endif
