// Writes decoded ABIC images as PNG, with libpng.
#ifndef ABIC_TOOL_PNG_WRITER_H
#define ABIC_TOOL_PNG_WRITER_H

#include "abic/abic.hpp"
#include "byte_output.h"
#include "image_rows.h"
#include "status.h"

namespace abic_tool {

// Bi-level: 1-bit gray (value 1, black, written as PNG's 0).  Gray4: 8-bit
// gray, value x 17 (gray_scale.h).  Holds one row and libpng's state.
status write_png(image_rows& image, byte_output& out);
status write_png(const abic::bitmap_view& image, byte_output& out);

}  // namespace abic_tool

#endif
