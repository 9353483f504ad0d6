#ifndef ABIC_RASTER_RASTER_DECODER_H
#define ABIC_RASTER_RASTER_DECODER_H

#include <cstdint>

#include "coder/arith_decoder.h"
#include "coder/bytestring.h"
#include "coder/ctxt_state.h"

namespace abic {

// The state that carries a raster decode from one line to the next: the
// reader, the decoder registers, the 128 context states and the context of
// the next pel.  Unlike the line encoder, the decoder carries its context
// over every line end, so lines must be decoded in order through one record.
//
// The context is a 7-bit shift register over the run of pels (pel n is
// column x of line y, n = y * width + x):
//
//    bit   6        5        4      3        2        1      0
//        n-w-2    n-w-1     n-w   n-w+1    n-w+2     n-2    n-1
//       (x-2,y-1)(x-1,y-1) (x,y-1)(x+1,y-1)(x+2,y-1) (x-2,y) (x-1,y)
//
// Each pel shifts it by one ((ctxt & 0x3D) << 1 | bit) and ORs in bit 2 from
// one reference position that walks the line above, so the template is never
// gathered pel by pel.
struct raster_decoder {
  bytestring in;
  std::int32_t width;
  ctxt_state contexts[context_count];
  arith_decoder coder;
  std::uint32_t ctxt;
  std::int32_t lines_decoded;
};

// Starts a decode of `size` stream bytes (the stream stays the caller's and
// must outlive the decoder): reader set up, first code bits read, contexts
// reset, context 0 for the first pel.
void raster_decoder_init(raster_decoder* dec, const std::uint8_t* data, std::int32_t size,
                         std::int32_t width);

// Makes `to` a decoder that goes on from exactly where `from` stands.  The
// record points into itself (the arithmetic decoder at the record's own
// reader), so a plain copy would leave `to` reading through `from`; the
// reader's window and boundary hook are shared, which suits a copy taken to
// go back to, or one over a stream in memory.
inline void raster_decoder_copy(raster_decoder* to, const raster_decoder* from) {
  *to = *from;
  to->coder.in = &to->in;
}

// Decodes the next line into `cur`, whose first ceil(width / 8) bytes must be
// zero on entry (pels are ORed in; the bits after the last pel are neither
// read nor set).  `prev` is the line decoded just before, or nullptr for the
// first line; only its pels 3 to width - 1 are read.
void raster_decode_line(raster_decoder* dec, std::uint8_t* cur, const std::uint8_t* prev);

// Decodes a whole raster of `lines` lines, row_stride(width, align) bytes
// apart, into `raster`, which must be zero on entry.  A short or damaged
// stream still decodes every pel (past its end the stream reads as zero
// bytes).  Returns 0.
std::int32_t raster_decode(const std::uint8_t* data, std::int32_t size, std::uint8_t* raster,
                           std::int32_t align, std::int32_t width, std::int32_t lines);

}  // namespace abic

#endif
