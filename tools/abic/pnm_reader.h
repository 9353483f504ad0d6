// Reads PBM (P1, P4), PGM (P2, P5), PPM (P3, P6) and PAM (P7) images from
// bytes in memory.  PPM and PAM are read as gray, and only when every pixel
// is gray and opaque (gray_from_colour.h).
//
// Our own reader rather than libnetpbm's: on a malformed file libnetpbm
// reports through pm_error(), which ends the process unless a process-wide
// jump buffer is set, and a batch converting files on several threads can
// have neither.  The formats are small enough to read carefully here.
#ifndef ABIC_TOOL_PNM_READER_H
#define ABIC_TOOL_PNM_READER_H

#include <cstdint>
#include <span>

#include "source_image.h"

namespace abic_tool {

// The first image of a PBM, PGM, PPM or PAM file.  Bytes after it are ignored, as
// netpbm's own converters do.  Any input gives an image or a failure; the
// header's numbers are checked before anything is allocated, and no
// allocation exceeds what the bytes can fill.
image_result read_pnm(std::span<const std::uint8_t> bytes, const read_limits& limits);

// The image that starts at `offset` of a stream of PNM images, as netpbm's
// tools write them one after another (tifftopnm does for a multi-page
// TIFF).  `next` receives where the following image starts, or
// bytes.size() when none follows.
image_result read_pnm_at(std::span<const std::uint8_t> bytes, const read_limits& limits,
                         std::size_t offset, std::size_t& next);

}  // namespace abic_tool

#endif
