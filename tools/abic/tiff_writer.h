// Writes decoded ABIC images as TIFF, with libtiff.
#ifndef ABIC_TOOL_TIFF_WRITER_H
#define ABIC_TOOL_TIFF_WRITER_H

#include <span>

#include "abic/abic.hpp"
#include "byte_output.h"
#include "image_rows.h"
#include "resolution.h"
#include "status.h"

namespace abic_tool {

// Bi-level: 1 bit, CCITT G4, MinIsWhite (value 1 stays 1 = black), one
// strip, as fax archives hold pages.  Gray4: 4 bits MinIsBlack, the values
// themselves (gray_scale.h), Deflate (libtiff predicts only whole bytes).
// A known resolution goes into X/YResolution, per inch.  Classic TIFF, or
// BigTIFF for an image whose file could pass 4 GiB.  Written through a
// regular file (the output's own, or a temporary for a stream), holding one
// row and libtiff's buffers: never the image or the file in memory.
status write_tiff(image_rows& image, byte_output& out, const image_resolution& resolution = {});
// Several images as the pages of one TIFF, in order, each as above with
// its own resolution.
struct tiff_page {
  image_rows* rows = nullptr;
  image_resolution resolution;
};
status write_tiff_pages(std::span<const tiff_page> pages, byte_output& out);
status write_tiff(const abic::bitmap_view& image, byte_output& out,
                  const image_resolution& resolution = {});

}  // namespace abic_tool

#endif
