#include "raster/raster_decoder.h"

#include <cassert>

#include "coder/wide_decoder.h"
#include "common/row_stride.h"
#include "raster/pel_scan.h"

namespace abic {

void raster_decoder_init(raster_decoder* dec, const std::uint8_t* data, std::int32_t size,
                         std::int32_t width) {
  // The reader only ever reads through `data`; the record is shared with the
  // writer, hence the one cast.
  bytestring_init(&dec->in, const_cast<std::uint8_t*>(data), size, size);
  arith_decoder_init(&dec->coder, &dec->in);
  ctxt_states_reset(dec->contexts);
  dec->width = width;
  dec->ctxt = 0;
  dec->lines_decoded = 0;
}

namespace {

// Widths 1 and 2: bits 0 and 1 of the context are the two pels before this
// one in the run, and nothing of the line above is read.
void decode_narrow_line(raster_decoder* dec, std::uint8_t* cur) {
  std::uint32_t ctxt = dec->ctxt;
  for (std::int32_t x = 0; x < dec->width; ++x) {
    const int bit = arith_decode(&dec->coder, &dec->contexts[ctxt]);
    if (bit != 0) cur[0] = static_cast<std::uint8_t>(cur[0] | (0x80u >> x));
    ctxt = ((ctxt & 0x3Du) << 1) | static_cast<std::uint32_t>(bit);
  }
  dec->ctxt = ctxt;
}

// A line of width 3 or more.
//
// After pel x is decoded, bit 2 of the next context is the reference pel
// R(x): pel x + 3 of the line above while x < width - 3, then pels 0, 1, 2 of
// this line (already decoded by then).  On the first line the line above is
// absent and reads as 0 (kHasPrev false).  The pels of [0, width - 3), the
// body, thus read only the line above; the last three read this line.
//
// Runs: where the context is 0 and its MPS is 0 (all seven template pels
// white), each further white pel keeps the context at 0 as long as the pel
// the reference brings in is white too.  Such a run is decoded at once by
// wide_decode_mps_run, its length bounded by the next black pel of the line
// above.  The same holds for context 127 with MPS 1 and black pels.  Runs
// are where pages of text and drawings gain most; they cost a halftone a
// little (its runs average under three pels), which the window below wins
// back (benchmark notes, row "runs in contexts 0 and 127").  Unlike the
// encoder's, a run here does not go on through the renormalisations inside
// it: decoding that one decision in the run (its outcome is not known in
// advance) spilled the line loop's registers to the stack and never beat
// this loop (the notes' dropped "Decoder: a run going on through the
// renormalisations inside it").
//
// The window: the reference pels come from a 16-bit window over the line
// above, one shift per pel and one reload per byte of this line, and the
// decoded pels are shifted into a byte before they are ORed into the line
// (row "decoder: windows over the line above, pels shifted into bytes").
template <bool kHasPrev>
void decode_wide_line(raster_decoder* dec, std::uint8_t* cur, const std::uint8_t* prev) {
  const std::int32_t width = dec->width;
  const std::int32_t body_end = width - 3;
  ctxt_state* const contexts = dec->contexts;
  wide_decoder wd;
  wide_decoder_load(&wd, &dec->coder);
  std::uint32_t ctxt = dec->ctxt;
  std::int32_t x = 0;

  // `pels` holds two shift registers that move by one bit per pel: the
  // line above from the reference pel x + 3 on, the next reference pel at
  // bit 63, and below it the pels of this line's current byte decoded so
  // far, shifted in at bit 0.  At each byte of this line and after each run
  // the decoded pels are ORed into the line (which is zero on entry) and the
  // window is reloaded, so the byte's pels never reach the window.  One
  // register, not two: with two the compiler kept both on the stack, a load
  // and a store each per pel (row "decoder: the window over the line above
  // and the byte's decoded pels in one 64-bit register").
  //
  //    bits 63 .. 48          47 .. 8   7 .. 0
  //   +---------------------+--------+----------------------+
  //   | line above, x+3 ... |  zeros |  this byte's pels    |
  //   +---------------------+--------+----------------------+
  const std::int32_t nb = (width + 7) / 8;
  const auto window_at = [&](std::int32_t j) -> std::uint64_t {
    if constexpr (kHasPrev) {
      return static_cast<std::uint64_t>(pel_window(prev, j, nb)) << 48;
    } else {
      return 0;
    }
  };
  std::uint64_t pels = body_end > 0 ? window_at(3) : 0;
  const auto flush_partial_byte = [&] {
    const auto acc = static_cast<std::uint32_t>(pels & 0xFFu);
    if ((x & 7) != 0) cur[x >> 3] = static_cast<std::uint8_t>(cur[x >> 3] | (acc << (8 - (x & 7))));
  };
  // Where the line above next holds a 1 (a 0), from the last scan; a scan
  // from any start up to it gives it again.
  std::int32_t next_one = -1;
  std::int32_t next_zero = -1;

  while (x < body_end) {
    if ((ctxt == 0 || ctxt == 127) && contexts[ctxt].mps == static_cast<std::int32_t>(ctxt & 1)) {
      const std::uint32_t value = ctxt & 1u;
      // Pel x' keeps the context while pels x + 3 .. x' + 2 above equal value.
      std::int32_t change = value != 0 ? x + 3 : width;
      if constexpr (kHasPrev) {
        std::int32_t& cached = value != 0 ? next_zero : next_one;
        if (cached < x + 3) cached = pel_scan_find_change(prev, x + 3, width, value);
        change = cached;
      }
      const std::int32_t run_end = change - 2 < body_end ? change - 2 : body_end;
      const std::int32_t taken = wide_decode_mps_run(&wd, &contexts[ctxt], run_end - x);
      if (taken > 0) {
        flush_partial_byte();
        if (value != 0) pel_fill_ones(cur, x, x + taken);
        x += taken;
        std::uint32_t ref = 0;
        pels = 0;
        if constexpr (kHasPrev) {
          ref = pel_at(prev, x + 2);
          if (x < body_end) pels = window_at(x + 3);
        }
        ctxt = (value != 0 ? 0x7Bu : 0u) | (ref << 2);
        // The run stopped before an LPS or a renormalisation, or where the
        // context changes, so the next pel is a single decision whatever
        // its context: no second look for a run (row "decoder: the pel that
        // ends a run decoded at once").
        if (x == body_end) break;
      }
    }
    // The context is built from masked bits and the decoder returns 0 or 1,
    // so the plain decoder's "ctxt range error" and "decoded_bit range
    // error" cannot occur; here they are checks of debug builds only.
    assert(ctxt <= 127);
    const auto bit = static_cast<std::uint32_t>(wide_decode(&wd, &contexts[ctxt]));
    assert(bit <= 1);
    const auto ref = static_cast<std::uint32_t>(pels >> 63);
    pels = (pels << 1) | bit;
    ctxt = ((ctxt & 0x3Du) << 1) | bit | (ref << 2);
    ++x;
    if ((x & 7) == 0) {
      cur[(x >> 3) - 1] = static_cast<std::uint8_t>(cur[(x >> 3) - 1] | (pels & 0xFFu));
      pels = x < body_end ? window_at(x + 3) : 0;
    }
  }
  flush_partial_byte();

  // The last three pels take their reference from this line's first pels.
  for (; x < width; ++x) {
    const auto bit = static_cast<std::uint32_t>(wide_decode(&wd, &contexts[ctxt]));
    cur[x >> 3] = static_cast<std::uint8_t>(cur[x >> 3] | (bit << (7 - (x & 7))));
    ctxt = ((ctxt & 0x3Du) << 1) | bit | (pel_at(cur, x - body_end) << 2);
  }

  wide_decoder_store(&wd, &dec->coder);
  dec->ctxt = ctxt;
}

}  // namespace

void raster_decode_line(raster_decoder* dec, std::uint8_t* cur, const std::uint8_t* prev) {
  if (dec->width >= 3) {
    if (prev != nullptr) {
      decode_wide_line<true>(dec, cur, prev);
    } else {
      decode_wide_line<false>(dec, cur, nullptr);
    }
  } else if (dec->width > 0) {
    decode_narrow_line(dec, cur);
  }
  ++dec->lines_decoded;
}

std::int32_t raster_decode(const std::uint8_t* data, std::int32_t size, std::uint8_t* raster,
                           std::int32_t align, std::int32_t width, std::int32_t lines) {
  raster_decoder dec;
  raster_decoder_init(&dec, data, size, width);
  if (lines <= 0 || width <= 0) return 0;
  const std::int32_t stride = layout::row_stride(width, align);
  const std::uint8_t* prev = nullptr;
  std::uint8_t* cur = raster;
  for (std::int32_t y = 0; y < lines; ++y) {
    raster_decode_line(&dec, cur, prev);
    prev = cur;
    cur += stride;
  }
  return 0;
}

}  // namespace abic
