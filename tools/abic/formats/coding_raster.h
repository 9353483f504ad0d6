// Turns a source image into the raster an ABIC stream codes, without ever
// dropping information the user has not agreed to drop.
#ifndef ABIC_TOOL_FORMATS_CODING_RASTER_H
#define ABIC_TOOL_FORMATS_CODING_RASTER_H

#include <cstdint>
#include <vector>

#include "abic/abic.hpp"
#include "formats/source_image.h"
#include "formats/status.h"

namespace abic_tool {

struct coding_choice {
  bool gray = false;      // code 16 gray levels (gray4) rather than bi-level
  bool quantize = false;  // allow rounding values to the mode's levels
};

// The raster for abic::encode, with the memory behind it.  For a bi-level
// image coded bi-level, `view` points into the source image itself.
struct coding_raster {
  abic::bitmap_view view;
  std::vector<std::uint8_t> owned;
};

// Bi-level mode takes a bi-level image as it is, and a gray image only when
// every sample is black (0) or white (maxval), unless `quantize` allows a
// threshold at half.  Gray mode takes a bi-level image as values 0 and 15,
// a gray image of 16 levels or fewer (maxval <= 15, each level kept apart),
// and a deeper one only when every sample lies on the 16-level scale
// (8-bit 0, 17, 34 ... 255, as this tool writes them), unless `quantize`
// allows rounding to the nearest level.
status make_coding_raster(const source_image& image, coding_choice choice, coding_raster& out);

}  // namespace abic_tool

#endif
