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

// s renormalisation shifts when a byte falls due among them: runs of shifts
// between bytes are taken at once, each byte written at the shift where it
// falls due, so the output equals s calls of arith_encoder_shift.
void arith_encoder_shift_slow(arith_encoder* enc, std::int32_t s);

// Doubles the interval back into range by s shifts (s brings its top bit
// to bit 12).  A byte leaves at a shift that starts with count 19; until
// then the s shifts are one shift by s.
inline void arith_encoder_renormalise(arith_encoder* enc, std::int32_t s) {
  if (enc->count + s <= 19) {
    enc->interval = static_cast<std::uint16_t>(enc->interval << s);
    enc->code <<= s;
    enc->count += s;
    return;
  }
  // A byte falls due.  The common one (no carry, not 0xFF, room in the
  // buffer, no second byte due within the s shifts) is written here, not
  // through the out-of-line shifts (benchmark notes, row "encoder: the
  // common byte ... written in the renormalisation itself").
  const std::int32_t d = 19 - enc->count;
  const std::uint32_t due = enc->code << d;
  bytestring* const out = enc->out;
  if ((due & 0x80000000u) == 0 && (due & 0x7F800000u) != 0x7F800000u && s - d <= 8 &&
      out->length < out->size) {
    out->data[out->length++] = static_cast<std::uint8_t>(due >> 23);
    enc->code = (due & 0x7FFFFFu) << (s - d);
    enc->interval = static_cast<std::uint16_t>(enc->interval << s);
    enc->count = 11 + (s - d);
    return;
  }
  // The out-of-line shifts work on a copy, so that `enc` never has its
  // address taken and the line loop keeps the registers in registers (row
  // "encoder: the out-of-line shifts on a copy, its registers kept out of
  // memory").
  arith_encoder copy = *enc;
  arith_encoder_shift_slow(&copy, s);
  *enc = copy;
}

// Terminates the stream: the final base down to its last bit of precision,
// then 0 to 7 zero bits completing the last byte.  Called exactly once.
void arith_encoder_flush(arith_encoder* enc);

// Codes one decision (bit 0 or 1) in the context whose record is `state`.
inline void arith_encode(arith_encoder* enc, ctxt_state* state, int bit) {
  const std::uint32_t qe = state->qe;
  if (bit == state->mps) {
    enc->code += qe;
    enc->interval = static_cast<std::uint16_t>(enc->interval - qe);
    if (enc->interval >= 0x1000) return;
    arith_encoder_renormalise(enc, mps_shift(enc->interval));
    ctxt_state_adapt_after_mps(state);
    return;
  }
  enc->interval = static_cast<std::uint16_t>(qe);
  arith_encoder_renormalise(enc, lps_shift[state->index]);
  ctxt_state_adapt_after_lps(state);
}

// Codes up to `limit` MPS decisions in one context at once, as long as none
// renormalises: each adds the same Qe to `code` and takes it from `interval`
// and changes nothing else, so k of them add k * Qe, for k up to
// (interval - 0x1000) / Qe.  Returns how many it coded; the caller codes the
// next one with arith_encode.
inline std::int32_t arith_encode_mps_run(arith_encoder* enc, const ctxt_state* state,
                                         std::int32_t limit) {
  const std::uint32_t qe = state->qe;
  std::uint32_t n = divide_by_qe(enc->interval - 0x1000u, state->index);
  if (n > static_cast<std::uint32_t>(limit)) n = static_cast<std::uint32_t>(limit);
  enc->code += n * qe;
  enc->interval = static_cast<std::uint16_t>(enc->interval - n * qe);
  return static_cast<std::int32_t>(n);
}

}  // namespace abic

#endif
