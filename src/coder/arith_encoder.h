#ifndef ABIC_CODER_ARITH_ENCODER_H
#define ABIC_CODER_ARITH_ENCODER_H

#include <cstdint>

#include "coder/bytestring.h"
#include "coder/ctxt_state.h"
#include "coder/estimator_tables.h"

namespace abic {

// The encoder's registers.
//
// Layout of `code` when `count` is c (c = 19 just before a byte leaves):
//
//    bit c+12     bits c+11 .. c+4        bits c+3 .. 0
//   +-------+---------------------------+----------------+
//   | carry |  the byte to write next   |  later bytes   |
//   +-------+---------------------------+----------------+
//
// The carry bit is the carry into the last byte already written.  After an
// 0xFF the top bit of the next byte (bit c+11) is its stuffed bit, and only
// the seven bits below it are new bits of the value.  Bits 12..0 line up with
// `interval`.  Bytes once written are final: a carry that would change one
// travels in the stuffed bit after an 0xFF instead.
struct arith_encoder {
  std::uint32_t code;
  std::uint16_t interval;  // 0x1000..0x1FFF between decisions
  std::int32_t count;      // shifts until the next byte leaves at 19
  bytestring* out;
};

void arith_encoder_init(arith_encoder* enc, bytestring* bs);

// One renormalisation shift, writing the byte that falls due first.
void arith_encoder_shift(arith_encoder* enc);

// Terminates the stream: the final base down to its last bit of precision,
// then 0 to 7 zero bits completing the last byte.  Called exactly once.
void arith_encoder_flush(arith_encoder* enc);

// Codes one decision (bit 0 or 1) in the context whose record is `state`.
inline void arith_encode(arith_encoder* enc, ctxt_state* state, int bit) {
  const std::uint32_t qe = qe_table[state->index];
  if (bit == state->mps) {
    enc->code += qe;
    enc->interval = static_cast<std::uint16_t>(enc->interval - qe);
    if (enc->interval >= 0x1000) return;
    do {
      arith_encoder_shift(enc);
    } while (enc->interval < 0x1000);
    ctxt_state_adapt_after_mps(state);
    return;
  }
  enc->interval = static_cast<std::uint16_t>(qe);
  do {
    arith_encoder_shift(enc);
  } while (enc->interval < 0x1000);
  ctxt_state_adapt_after_lps(state);
}

}  // namespace abic

#endif
