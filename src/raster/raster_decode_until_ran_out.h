#ifndef ABIC_RASTER_RASTER_DECODE_UNTIL_RAN_OUT_H
#define ABIC_RASTER_RASTER_DECODE_UNTIL_RAN_OUT_H

#include <cstdint>

#include "raster/raster_decoder.h"

namespace abic {

// Decodes the next line as raster_decode_line does (the same pels, the same
// record afterwards), but looks at `*ran_out` after every decision and stops
// at the first one during which it became true.  The caller's reader hook
// sets it when the stream first has no byte left to give, so the stop falls
// on exactly the decision that needed a byte past the end, which is what
// the stream-end probe looks for.  Returns that decision's column, or the
// width when the line was decoded whole.  After a stop the record stands
// mid-line (its context and line count not moved on) and is not to be
// decoded further.
//
// Where the context is 0 and predicts white, the white run up to two
// columns before the next black pel above is taken at once
// (wide_decode_mps_run), so white pages and margins cost a few operations
// per run instead of one decision per pel; every other pel is one decision
// followed by the look at `*ran_out`.  A run takes only decisions that touch
// neither the stream nor the context, so the reader cannot run out inside
// one.  Black runs, the window over the line above and the rest of the line
// loop's tuning are left out: the probe decodes through here only the lines
// that start white and the one line in which the reader runs out.
std::int32_t raster_decode_line_until_ran_out(raster_decoder* dec, std::uint8_t* cur,
                                              const std::uint8_t* prev, const bool* ran_out);

// The next line starts in context 0 under a line above (`prev`, or nullptr
// for none) that holds no black pel, and context 0 predicts white strongly
// enough for its runs to be long: such a line costs
// raster_decode_line_until_ran_out little more than raster_decode_line.
bool raster_line_starts_white(const raster_decoder& dec, const std::uint8_t* prev);

}  // namespace abic

#endif
