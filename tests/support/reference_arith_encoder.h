// The arithmetic encoder as it reads in its definition, one renormalisation
// shift at a time: the yardstick for arith_encode's multi-bit shifts and
// arith_encode_mps_run.  (The plain arith_decode is the decoder's yardstick
// in the same way; it still moves one bit per step.)
#ifndef ABIC_TESTS_SUPPORT_REFERENCE_ARITH_ENCODER_H
#define ABIC_TESTS_SUPPORT_REFERENCE_ARITH_ENCODER_H

#include "coder/arith_encoder.h"

namespace abic_test {

inline void reference_arith_encode(abic::arith_encoder* enc, abic::ctxt_state* state, int bit) {
  const std::uint32_t qe = abic::qe_table[state->index];
  if (bit == state->mps) {
    enc->code += qe;
    enc->interval = static_cast<std::uint16_t>(enc->interval - qe);
    if (enc->interval >= 0x1000) return;
    do {
      abic::arith_encoder_shift(enc);
    } while (enc->interval < 0x1000);
    abic::ctxt_state_adapt_after_mps(state);
    return;
  }
  enc->interval = static_cast<std::uint16_t>(qe);
  do {
    abic::arith_encoder_shift(enc);
  } while (enc->interval < 0x1000);
  abic::ctxt_state_adapt_after_lps(state);
}

inline void reference_arith_encoder_flush(abic::arith_encoder* enc) {
  for (int i = 0; i < 23; ++i) abic::arith_encoder_shift(enc);
  abic::bytestring_put(enc->out, static_cast<std::uint8_t>(enc->code >> (enc->count + 4)));
}

}  // namespace abic_test

#endif
