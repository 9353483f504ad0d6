#ifndef ABIC_API_PEL_LINE_DECODER_H
#define ABIC_API_PEL_LINE_DECODER_H

#include <cstdint>

#include "raster/raster_decoder.h"

namespace abic {

// Decodes the next line exactly as raster_decode_line does (same pels, same
// decoder state afterwards), but looks at `ran_out` after every decision and
// stops at the first one during which it became true: the stream probe sets
// it from the reader's end-of-stream hook.  Returns that decision's column,
// or the width when the line was decoded whole (then the carried context
// and the line count move on as raster_decode_line moves them).  After a
// stop the record is left mid-line and is not to be decoded further.
//
// Where the pel's context is 0 and the line above is white far enough
// ahead, the run of white pels is taken in steps (pel_decode_white_run), so
// white pages and margins cost a few operations per 4096 pels instead of
// one decision each.  Everything else goes decision by decision; the probe
// uses this decoder only for the line in which the reader runs out and for
// lines that start white, leaving the rest to raster_decode_line.
std::int32_t pel_decode_line(raster_decoder* dec, std::uint8_t* cur, const std::uint8_t* prev,
                             const bool* ran_out);

// The context under which the raster's next line starts is white (0) and
// its context 0 predicts white strongly enough for white runs to be worth
// taking in steps.
bool pel_line_starts_white(const raster_decoder& dec);

}  // namespace abic

#endif
