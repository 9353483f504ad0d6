#ifndef ABIC_CODER_WIDE_DECODER_H
#define ABIC_CODER_WIDE_DECODER_H

#include <cstdint>

#include "coder/arith_decoder.h"
#include "coder/bytestring.h"
#include "coder/ctxt_state.h"
#include "coder/estimator_tables.h"

namespace abic {

// The arithmetic decoder with its code register widened by up to 32 bits of
// look-ahead, so that a renormalisation of s steps is one shift by s instead
// of s single-bit steps and bytes are fetched a few at a time (benchmark
// notes, row "wide decoder register").  The shift count is not counted from
// the interval but read from the estimator tables (lps_shift, mps_shift),
// off the chain from one decision to the next (row "renormalisation shifts
// without counting leading zeros").  It decodes exactly what arith_decode
// decodes, decision for decision.
//
// It is a working copy of an arith_decoder: wide_decoder_load takes the
// plain registers over, wide_decoder_store hands them back as the plain
// decoder would have them after the same decisions (the reader's `pos`
// included), so callers can stop and resume between any two decisions.
//
// Layout of `c`:
//
//    bits 63 .. 32            bits 31 .. 32-avail     below
//   +------------------------+----------------------+-------+
//   |  code (32-bit, as the  |  look-ahead: the next | zeros |
//   |  plain decoder's)      |  `avail` stream bits  |       |
//   +------------------------+----------------------+-------+
//
// Shifting `c` left by s moves s stream bits into `code` and drops code's
// top bits, exactly the plain decoder's 32-bit arithmetic; comparing or
// subtracting Qe << 32 acts on `code` alone.
//
// The byte layer stays exact:
// - A stuffed byte (the one after an 0xFF) adds its carry bit at the weight
//   of the 0xFF's last bit at the moment that bit has been taken.  So the
//   look-ahead never holds bytes past an 0xFF: the stuffed byte is fetched
//   only once the 0xFF has been shifted in completely (avail = 0), and its
//   carry is then added at bit 32, the lowest bit of `code`.
// - Look-ahead bytes come only from the reader's current buffer.  Past its
//   end, bytes come through bytestring_get one at a time, at the very moment
//   the plain decoder would fetch them (avail = 0 and a bit is needed), so
//   the streaming hook, `bytes_past_end` and the once-per-process warning see
//   exactly the plain decoder's calls.
struct wide_decoder {
  std::uint64_t c;
  std::uint32_t interval;  // 0x1000..0x1FFF between decisions
  std::int32_t avail;      // look-ahead bits in c, 0..32
  bool last_was_ff;        // the byte loaded last was 0xFF
  bytestring* in;
};

inline void wide_decoder_load(wide_decoder* wd, const arith_decoder* dec) {
  const std::int32_t left = dec->bits_left;
  const std::uint32_t untaken = static_cast<std::uint32_t>(dec->byte) & ((1u << left) - 1u);
  wd->c = (static_cast<std::uint64_t>(dec->code) << 32) |
          (static_cast<std::uint64_t>(untaken) << (32 - left));
  wd->interval = dec->interval;
  wd->avail = left;
  wd->last_was_ff = dec->last_was_ff != 0;
  wd->in = dec->in;
}

// Hands the registers back.  Look-ahead bytes not yet begun are returned to
// the reader (its `pos` moves back over them); only the untaken low bits of
// `byte` are meaningful, as in the plain decoder.
inline void wide_decoder_store(const wide_decoder* wd, arith_decoder* dec) {
  // The look-ahead is the untaken rest of the byte the plain decoder fetched
  // last (0..7 bits: a fetch takes its first bit at once) followed by whole
  // bytes it has not fetched yet.  Those are never past an 0xFF, so when
  // there are any, the byte fetched last was not 0xFF.
  const std::int32_t left = wd->avail % 8;
  const std::int32_t unfetched = wd->avail / 8;
  dec->code = static_cast<std::uint32_t>(wd->c >> 32);
  dec->interval = static_cast<std::uint16_t>(wd->interval);
  dec->bits_left = left;
  dec->byte = static_cast<std::uint8_t>((wd->c >> (32 - left)) & ((1u << left) - 1u));
  dec->last_was_ff = unfetched == 0 && wd->last_was_ff ? 1 : 0;
  dec->in = wd->in;
  wd->in->pos -= unfetched;
}

// Shifts s bits into `code` when the look-ahead holds fewer than s: tops it
// up from the buffer, fetching stuffed bytes and bytes past the end exactly
// when the plain decoder would.
void wide_decoder_shift_slow(wide_decoder* wd, std::int32_t s);

// Renormalises by s doublings (interval is 1..0xFFF here and s brings its
// top bit to bit 12).
inline void wide_decoder_renormalise(wide_decoder* wd, std::int32_t s) {
  wd->interval <<= s;
  if (s <= wd->avail) {
    wd->c <<= s;
    wd->avail -= s;
    return;
  }
  // The out-of-line top-up works on a copy, so that `wd` itself never has
  // its address taken and the compiler can keep it in registers across a
  // whole line.
  wide_decoder copy = *wd;
  wide_decoder_shift_slow(&copy, s);
  *wd = copy;
}

// One decision, as arith_decode.
inline int wide_decode(wide_decoder* wd, ctxt_state* state) {
  const std::uint32_t qe = state->qe;
  const int mps = state->mps;
  const std::uint64_t q = static_cast<std::uint64_t>(qe) << 32;
  if (wd->c >= q) {
    wd->c -= q;
    wd->interval -= qe;
    if (wd->interval >= 0x1000) return mps;
    wide_decoder_renormalise(wd, mps_shift(wd->interval));
    ctxt_state_adapt_after_mps(state);
    return mps;
  }
  wd->interval = qe;
  wide_decoder_renormalise(wd, lps_shift[state->index]);
  ctxt_state_adapt_after_lps(state);
  return 1 - mps;
}

// Takes up to `limit` decisions in one context at once, as long as each is
// an MPS that does not renormalise: every one of them subtracts the same Qe
// from `code` and `interval` and changes nothing else.  Returns how many it
// took; the decision after them (an LPS, or an MPS that renormalises) is
// left to wide_decode.
//
// With d = interval - 0x1000 the k-th such decision needs k * Qe <= d (no
// renormalisation) and k * Qe <= code (an MPS), so k = min(d / Qe, code /
// Qe, limit).  `code` may exceed `interval` on a damaged stream; the bound
// then comes from d alone, as it does decision by decision.
inline std::int32_t wide_decode_mps_run(wide_decoder* wd, const ctxt_state* state,
                                        std::int32_t limit) {
  const std::uint32_t qe = state->qe;
  std::uint32_t n = divide_by_qe(wd->interval - 0x1000u, state->index);
  if (n > static_cast<std::uint32_t>(limit)) n = static_cast<std::uint32_t>(limit);
  const auto code = static_cast<std::uint32_t>(wd->c >> 32);
  if (code < n * qe) n = divide_by_qe(code, state->index);
  wd->c -= static_cast<std::uint64_t>(n * qe) << 32;
  wd->interval -= n * qe;
  return static_cast<std::int32_t>(n);
}

}  // namespace abic

#endif
