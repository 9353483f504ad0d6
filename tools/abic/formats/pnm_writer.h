// Writes decoded ABIC images as PBM (P4) or PGM (P5).
#ifndef ABIC_TOOL_FORMATS_PNM_WRITER_H
#define ABIC_TOOL_FORMATS_PNM_WRITER_H

#include "abic/abic.hpp"
#include "formats/byte_output.h"
#include "formats/image_rows.h"
#include "formats/status.h"

namespace abic_tool {

// Bi-level: PBM, value 1 = black as PBM has it.  Gray4: PGM with maxval 15,
// the values themselves (gray_scale.h).  Headers are written as netpbm
// writes them, so files compare byte for byte with netpbm's.  Holds one
// row at a time, whatever the image's size.
status write_pnm(image_rows& image, byte_output& out);
status write_pnm(const abic::bitmap_view& image, byte_output& out);

}  // namespace abic_tool

#endif
