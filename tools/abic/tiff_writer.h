// Writes decoded ABIC images as TIFF, with libtiff.
#ifndef ABIC_TOOL_TIFF_WRITER_H
#define ABIC_TOOL_TIFF_WRITER_H

#include "abic/abic.hpp"
#include "byte_output.h"
#include "image_rows.h"
#include "status.h"

namespace abic_tool {

// Bi-level: 1 bit, CCITT G4, MinIsWhite (value 1 stays 1 = black), one
// strip, as fax archives hold pages.  Gray4: 8 bits MinIsBlack, value x 17
// (gray_scale.h), Deflate with horizontal prediction.  Classic TIFF, or
// BigTIFF for an image whose file could pass 4 GiB.  Written through a
// regular file (the output's own, or a temporary for a stream), holding one
// row and libtiff's buffers: never the image or the file in memory.
status write_tiff(image_rows& image, byte_output& out);
status write_tiff(const abic::bitmap_view& image, byte_output& out);

}  // namespace abic_tool

#endif
