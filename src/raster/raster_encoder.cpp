#include "raster/raster_encoder.h"

#include <bit>

#include "common/fatal_error.h"
#include "raster/pel_scan.h"

namespace abic {
namespace {

// Pels width - 1 (in bit 0) and width - 2 (in bit 1) of a line, read from
// the one or two bytes that hold them, never from a padding bit.  Needs
// width >= 3 (so that for r = 1 the line has at least two bytes).
std::uint32_t last_two_pels(const std::uint8_t* line, std::int32_t width) {
  const std::int32_t nb = (width + 7) / 8;
  const std::int32_t r = width % 8;
  const std::uint32_t last = line[nb - 1];
  if (r == 0) return last & 3u;
  if (r == 1) return (last >> 7) | ((line[nb - 2] & 1u) << 1);
  return (last >> (8 - r)) & 3u;
}

}  // namespace

void raster_encoder_init(raster_encoder* enc, std::uint8_t* buffer, std::int32_t capacity,
                         std::int32_t width) {
  bytestring_init(&enc->out, buffer, capacity, 0);
  enc->width = width;
  arith_encoder_init(&enc->coder, &enc->out);
  ctxt_states_reset(enc->contexts);
}

namespace {

// raster_start_context's body, inlined into the line coder: on narrow
// images a call per line is a large part of the work (benchmark notes, "Line
// starts").
inline std::uint32_t start_context(std::int32_t width, const std::uint8_t* prev,
                                   const std::uint8_t* prev2) {
  // A missing line reads as zeros, so it needs no zero buffer at all: its
  // terms are simply 0.
  if (width >= 3) {
    std::uint32_t ctxt = 0;
    if (prev != nullptr) ctxt |= last_two_pels(prev, width) | ((prev[0] >> 3) & 0x1Cu);
    if (prev2 != nullptr) ctxt |= last_two_pels(prev2, width) << 5;
    return ctxt;
  }
  // Widths 1 and 2: bits 0 and 1 are the two pels before this one in the run.
  if (prev == nullptr || width <= 0) return 0;
  if (width == 2) return pel_at(prev, 1) | (pel_at(prev, 0) << 1);
  const std::uint32_t above2 = prev2 != nullptr ? pel_at(prev2, 0) : 0u;
  return pel_at(prev, 0) | (above2 << 1);
}

}  // namespace

std::uint32_t raster_start_context(std::int32_t width, const std::uint8_t* prev,
                                   const std::uint8_t* prev2) {
  return start_context(width, prev, prev2);
}

namespace {

// Widths 1 and 2: no reference position, only the two pels before this one.
void encode_narrow_line(raster_encoder* enc, const std::uint8_t* cur, std::uint32_t ctxt) {
  for (std::int32_t x = 0; x < enc->width; ++x) {
    const int bit = static_cast<int>(pel_at(cur, x));
    arith_encode(&enc->coder, &enc->contexts[ctxt], bit);
    ctxt = ((ctxt & 0x3Du) << 1) | static_cast<std::uint32_t>(bit);
  }
}

// Where a run of `value` from pel x ends when that is near: the first x' >=
// x whose pel differs from value in this line, or whose pel x' + 2 differs
// in the line above (kHasPrev false: all zero), when that x' lies within
// 56 pels, found from one word of each line; else -1, also when the line
// above has fewer than 8 bytes from the one holding pel x + 2.  Pel x + 2
// above equals value (it is bit 2 of the run's context), so only pels from
// x + 3 on can end the run there, as in the scans.  Most runs on text are
// shorter than that, and end here without a scan or its branches.
template <bool kHasPrev>
std::int32_t run_end_near(const std::uint8_t* cur, const std::uint8_t* prev, std::int32_t x,
                          std::int32_t nb, std::uint32_t value) {
  const std::int32_t above_byte = (x + 2) >> 3;
  if (above_byte + 8 > nb) return -1;
  const std::uint64_t flip = value != 0 ? ~std::uint64_t{0} : 0;
  // Pels x, x + 1, ... from bit 63 on; at least 57 are valid.
  std::uint64_t stop = (pel_load_word(cur, x >> 3) << (x & 7)) ^ flip;
  if constexpr (kHasPrev) {
    stop |= (pel_load_word(prev, above_byte) << ((x + 2) & 7)) ^ flip;
  } else {
    stop |= flip >> 1;
  }
  std::int32_t i = std::countl_zero(stop);
  if constexpr (injected_fault == fast_path_fault::encoder_run_end_word) ++i;
  return i < 56 ? x + i : -1;
}

// Pels between two reloads of the line encoder's registers: a reload
// brings at least 57 pels of each line.
constexpr std::int32_t register_pels = 56;

// A line of width 3 or more, in the decoder's order (see raster_decoder.cpp):
// after pel x, bit 2 of the next context is pel x + 3 of the line above
// while x < width - 3 (0 on the first line, kHasPrev false), then pels 0, 1,
// 2 of this line.
//
// Runs: in context 0 with MPS 0, the white pels from x on keep the context
// at 0 while the line above stays white three pels ahead; each is an MPS,
// and arith_encode_mps_run codes as many as it can at once.  The run ends at
// the first black pel of this line, or of the line above two pels further
// on.  Context 127 with MPS 1 and black pels alike (benchmark notes, row
// "runs in contexts 0 and 127").  A run goes on through the
// renormalisations that fall due inside it, instead of leaving each to the
// single-decision path and starting a new run after it: the encoder knows
// every decision in advance, so the one renormalising decision is coded in
// place (row "encoder: a run goes on through the renormalisations inside
// it").
//
// The pels of both lines come from two registers shifted once per pel
// (`this_pels`, `above_pels` below), reloaded every register_pels pels and
// after each run.  A period of whole bytes put the reload and its branch
// (mispredicted, as runs start at any phase of a byte) on every byte; with
// 56 pels most stretches of single decisions end in a run before the reload
// falls due (the notes' fifth round, rows "encoder: both lines' register
// reloaded every 32 pels" and "encoder: this line and the line above in two
// registers").  A run's end is read from the registers first, then from one
// word of each line (run_end_near), and only then scanned for.
template <bool kHasPrev>
void encode_wide_line(raster_encoder* enc, const std::uint8_t* cur, const std::uint8_t* prev,
                      std::uint32_t ctxt) {
  const std::int32_t width = enc->width;
  const std::int32_t body_end = width - 3;
  ctxt_state* const contexts = enc->contexts;
  arith_encoder coder = enc->coder;

  // Cached scans: the next pel from some start on that is 1 (0) in this
  // line or in the line above.
  std::int32_t cur_next[2] = {-1, -1};
  std::int32_t prev_next[2] = {-1, -1};

  // Pel x of this line and pel x + 3 of the line above at bit 63 of the
  // registers.  A reload at pel `start` brings at least 57 pels of each
  // (pel_word), so bit 63 stays valid until start + 56, and so does every
  // bit i < reload_at - x of either register.  reload_at never passes the
  // body's end, so that one compare per pel finds both (the seventh round's
  // row "encoder: one compare per pel").
  const std::int32_t nb = (width + 7) / 8;
  std::int32_t x = 0;
  constexpr std::int32_t late = injected_fault == fast_path_fault::encoder_period_end_late ? 1 : 0;
  const auto period_end = [&](std::int32_t from) {
    return from + register_pels < body_end ? from + register_pels : body_end + late;
  };
  std::int32_t reload_at = period_end(0);
  std::uint64_t this_pels = body_end > 0 ? pel_word(cur, 0, nb) : 0;
  std::uint64_t above_pels = 0;
  if constexpr (kHasPrev) above_pels = body_end > 0 ? pel_word(prev, 3, nb) : 0;
  // The loop leaves by its breaks, at the body's end after a run or at the
  // end of a period; it is not entered when the body is empty (width 3).
  while (body_end > 0) {
    if ((ctxt == 0 || ctxt == 127) && contexts[ctxt].mps == static_cast<std::int32_t>(ctxt & 1)) {
      const std::uint32_t value = ctxt & 1u;
      // The run's end when the registers hold it: the first pel from x that
      // differs from value in this line, or two pels before one from x + 3
      // on in the line above (all 0 on the first line).
      const std::uint64_t flip = value != 0 ? ~std::uint64_t{0} : 0;
      const std::uint64_t stop = (this_pels ^ flip) | ((above_pels ^ flip) >> 1);
      std::int32_t i = std::countl_zero(stop);
      if constexpr (injected_fault == fast_path_fault::encoder_run_end_register) ++i;
      std::int32_t end =
          i < reload_at - x ? x + i : run_end_near<kHasPrev>(cur, prev, x, nb, value);
      if (end > body_end) {
        end = body_end;
      } else if (end < 0) {
        std::int32_t& here = cur_next[value];
        if (here < x) here = pel_scan_find_change(cur, x, body_end, value);
        end = here;
        std::int32_t above = value != 0 ? x + 3 : width;
        if constexpr (kHasPrev) {
          std::int32_t& cached = prev_next[value];
          if (cached < x + 3) cached = pel_scan_find_change(prev, x + 3, width, value);
          above = cached;
        }
        if (above - 2 < end) end = above - 2;
      }
      if (end > x) {
        // Every pel up to `end` is an MPS in this context.  Where a
        // renormalisation falls due inside the run, that one decision is
        // coded here and the run goes on, the context unchanged.
        ctxt_state* const state = &contexts[ctxt];
        for (;;) {
          x += arith_encode_mps_run(&coder, state, end - x);
          if (x == end) break;
          arith_encode(&coder, state, static_cast<int>(value));
          if (++x == end) break;
        }
        std::uint32_t up = 0;
        if constexpr (kHasPrev) up = pel_at(prev, x + 2);
        ctxt = (value != 0 ? 0x7Bu : 0u) | (up << 2);
        // The pel that ended the run breaks it, so it is a single decision
        // whatever its context: no second look for a run.
        if (x == body_end) break;
        this_pels = pel_word(cur, x, nb);
        if constexpr (kHasPrev) above_pels = pel_word(prev, x + 3, nb);
        reload_at = period_end(x);
      }
    }
    const auto bit = static_cast<std::uint32_t>(this_pels >> 63);
    const auto ref = static_cast<std::uint32_t>(above_pels >> 63);
    // The next context before the decision: the pels are known, and only
    // the one value, not the pels it is made of, stays live across the
    // coder's branches.
    const std::uint32_t next_ctxt = ((ctxt & 0x3Du) << 1) | bit | (ref << 2);
    arith_encode(&coder, &contexts[ctxt], static_cast<int>(bit));
    this_pels <<= 1;
    above_pels <<= 1;
    ctxt = next_ctxt;
    ++x;
    if (x == reload_at) {
      if (x >= body_end) break;
      constexpr std::int32_t off = injected_fault == fast_path_fault::encoder_period_reload ? 1 : 0;
      this_pels = pel_word(cur, x + off, nb);
      if constexpr (kHasPrev) above_pels = pel_word(prev, x + 3, nb);
      reload_at = period_end(x);
    }
  }
  for (; x < width; ++x) {
    const std::uint32_t bit = pel_at(cur, x);
    arith_encode(&coder, &contexts[ctxt], static_cast<int>(bit));
    ctxt = ((ctxt & 0x3Du) << 1) | bit | (pel_at(cur, x - body_end) << 2);
  }
  enc->coder = coder;
}

}  // namespace

std::int32_t raster_encode_line(raster_encoder* enc, const std::uint8_t* cur,
                                const std::uint8_t* prev, const std::uint8_t* prev2) {
  if (prev2 != nullptr && prev == nullptr) fatal_error(1, "previous line undefined");
  const std::int32_t width = enc->width;
  if (width <= 0) return 0;
  const std::uint32_t ctxt = start_context(width, prev, prev2);
  if (width < 3) {
    encode_narrow_line(enc, cur, ctxt);
  } else if (prev != nullptr) {
    encode_wide_line<true>(enc, cur, prev, ctxt);
  } else {
    encode_wide_line<false>(enc, cur, nullptr, ctxt);
  }
  return 0;
}

}  // namespace abic
