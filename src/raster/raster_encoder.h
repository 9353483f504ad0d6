#ifndef ABIC_RASTER_RASTER_ENCODER_H
#define ABIC_RASTER_RASTER_ENCODER_H

#include <cstdint>

#include "coder/arith_encoder.h"
#include "coder/bytestring.h"
#include "coder/ctxt_state.h"

namespace abic {

// The record that lives across the line-encoding calls of one raster.  The
// caller sets `out` over the output memory, sets `width`, starts `coder` on
// `out` and resets `contexts` (raster_encoder_init does all four), codes
// every line in order, then flushes `coder` once.
struct raster_encoder {
  bytestring out;
  std::int32_t width;
  ctxt_state contexts[context_count];
  arith_encoder coder;
};

void raster_encoder_init(raster_encoder* enc, std::uint8_t* buffer, std::int32_t capacity,
                         std::int32_t width);

// The context of pel 0 of a line, built from whole bytes of the two lines
// above it (nullptr for a line above the raster, which reads as all zero).
// Equals the context the decoder carries over the end of the line above.
std::uint32_t raster_start_context(std::int32_t width, const std::uint8_t* prev,
                                   const std::uint8_t* prev2);

// Codes one line of ceil(width / 8) bytes.  `prev` is the line coded just
// before, `prev2` the one before that; nullptr where the raster has none.  The
// line encoder keeps no context between calls: it rebuilds the first pel's
// context from `prev` and `prev2`.  Bits after pel width - 1 are never read.
// Returns 0.
std::int32_t raster_encode_line(raster_encoder* enc, const std::uint8_t* cur,
                                const std::uint8_t* prev, const std::uint8_t* prev2);

}  // namespace abic

#endif
