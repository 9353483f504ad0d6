// Writes decoded ABIC images as TIFF, with libtiff.
#ifndef ABIC_TOOL_TIFF_WRITER_H
#define ABIC_TOOL_TIFF_WRITER_H

#include "abic/abic.hpp"
#include "byte_output.h"
#include "status.h"

namespace abic_tool {

// Bi-level: 1 bit, CCITT G4, MinIsWhite (value 1 stays 1 = black), one
// strip, as fax archives hold pages.  Gray4: 8 bits MinIsBlack, value x 17
// (gray_scale.h), Deflate with horizontal prediction.
status write_tiff(const abic::bitmap_view& image, byte_output& out);

}  // namespace abic_tool

#endif
