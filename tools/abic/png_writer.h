// Writes decoded ABIC images as PNG, with libpng.
#ifndef ABIC_TOOL_PNG_WRITER_H
#define ABIC_TOOL_PNG_WRITER_H

#include "abic/abic.hpp"
#include "byte_output.h"
#include "image_rows.h"
#include "resolution.h"
#include "status.h"

namespace abic_tool {

// Bi-level: 1-bit gray (value 1, black, written as PNG's 0).  Gray4: 4-bit
// gray, the values themselves (gray_scale.h), whose packing is the
// library's own (high nibble first).  A known resolution goes into pHYs.
// Holds libpng's state only: rows go out as they come.
status write_png(image_rows& image, byte_output& out, const image_resolution& resolution = {});
status write_png(const abic::bitmap_view& image, byte_output& out,
                 const image_resolution& resolution = {});

}  // namespace abic_tool

#endif
