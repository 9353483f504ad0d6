#ifndef ABIC_CODER_ARITH_DECODER_H
#define ABIC_CODER_ARITH_DECODER_H

#include <cstdint>

#include "coder/bytestring.h"
#include "coder/ctxt_state.h"
#include "coder/estimator_tables.h"

namespace abic {

// The decoder's registers.
//
// `code` is the stream value read so far minus the base of the current
// interval, in units of the interval's least significant bit.  For any stream
// our encoder wrote, code < interval holds between decisions; for damaged
// input it may not, and the arithmetic then simply stays modulo 2^32.
//
// `interval` lies in 0x1000..0x1FFF between decisions; 0x1000 at the start
// stands for the whole unit interval.  The LPS owns the lower sub-interval
// [0, Qe), the MPS the upper one [Qe, interval).
struct arith_decoder {
  std::uint32_t code;
  std::uint16_t interval;
  std::uint8_t byte;         // the byte whose bits are being taken
  std::int32_t bits_left;    // bits of `byte` not yet taken, 0..8
  std::int32_t last_was_ff;  // 1 when the byte fetched last was 0xFF
  bytestring* in;
};

// Moves one bit of the stream into `code`, fetching a byte only when its first
// bit is needed.  A byte after an 0xFF is stuffed: its bit 7 is a carry, added
// at the weight of the last bit taken (bit 0 of the 0xFF) before the shift.
inline void arith_decoder_shift_in(arith_decoder* dec) {
  if (dec->bits_left == 0) {
    const std::uint8_t b = bytestring_get(dec->in);
    dec->byte = b;
    if (dec->last_was_ff != 0) {
      dec->bits_left = 7;
      dec->code += static_cast<std::uint32_t>(b >> 7);
    } else {
      dec->bits_left = 8;
    }
    dec->last_was_ff = b == 0xFF ? 1 : 0;
  }
  --dec->bits_left;
  dec->code = (dec->code << 1) | ((static_cast<std::uint32_t>(dec->byte) >> dec->bits_left) & 1u);
}

// Binds the decoder to a reader and takes the first 12 bits of the stream.
void arith_decoder_init(arith_decoder* dec, bytestring* bs);

// Doubles the interval until it is back in range, one stream bit per step.
inline void arith_decoder_renormalise(arith_decoder* dec) {
  do {
    dec->interval = static_cast<std::uint16_t>(dec->interval << 1);
    arith_decoder_shift_in(dec);
  } while (dec->interval < 0x1000);
}

// Decodes one decision in the context whose record is `state`, adapting the
// record when the decision renormalised.  Returns 0 or 1.
inline int arith_decode(arith_decoder* dec, ctxt_state* state) {
  const std::uint32_t qe = qe_table[state->index];
  const int mps = state->mps;
  if (dec->code >= qe) {
    dec->code -= qe;
    dec->interval = static_cast<std::uint16_t>(dec->interval - qe);
    // The common case: an MPS that leaves the interval in range touches
    // neither the stream nor the context.
    if (dec->interval >= 0x1000) return mps;
    arith_decoder_renormalise(dec);
    ctxt_state_adapt_after_mps(state);
    return mps;
  }
  dec->interval = static_cast<std::uint16_t>(qe);
  arith_decoder_renormalise(dec);
  ctxt_state_adapt_after_lps(state);
  return 1 - mps;
}

// After the last decision of a stream our encoder wrote, `code` is 0 (the
// value read so far is the final base itself) and the bits of `byte` not
// yet taken are the flush's zero padding.  Whether every byte has been
// fetched too is the reader's to tell.
inline bool arith_decoder_at_flush(std::uint32_t code, std::uint8_t byte, std::int32_t bits_left) {
  const std::uint32_t unread = static_cast<std::uint32_t>(byte) & ((1u << bits_left) - 1u);
  return code == 0 && unread == 0;
}

}  // namespace abic

#endif
