#include "raster/raster_decoder.h"

#include <bit>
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

// Pels between two reloads of the line decoder's register (see below): a
// reload brings at least 57 pels of the line above, and 56 decoded pels
// stored from any bit of a byte still fit one 8-byte store.
constexpr std::int32_t register_pels = 56;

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
// little (its runs average under three pels), which the register below wins
// back (benchmark notes, row "runs in contexts 0 and 127").  Unlike the
// encoder's, a run here does not go on through the renormalisations inside
// it: decoding that one decision in the run (its outcome is not known in
// advance) spilled the line loop's registers to the stack and never beat
// this loop (the notes' dropped "Decoder: a run going on through the
// renormalisations inside it").
//
// The register: the reference pels and the decoded pels share one 64-bit
// register (`pels` below), which a byte boundary does not touch.  On text a
// run starts every few single decisions, at a random phase of the byte, so
// a per-byte step (a store, a reload, and the branch to them, mispredicted
// at each byte) cost more than the decisions around it; with a period of
// register_pels most stretches of single decisions end in a run, which
// stores and reloads anyway, before the period is up (the notes' fifth
// round, row "decoder: the line above and the decoded pels in one
// register").
template <bool kHasPrev>
void decode_wide_line(raster_decoder* dec, std::uint8_t* cur, const std::uint8_t* prev) {
  const std::int32_t width = dec->width;
  const std::int32_t body_end = width - 3;
  ctxt_state* const contexts = dec->contexts;
  wide_decoder wd;
  wide_decoder_load(&wd, &dec->coder);
  std::uint32_t ctxt = dec->ctxt;
  std::int32_t x = 0;

  // `pels` is shifted left by one bit per pel.  A reload at pel `start`
  // fills it with pels start + 3 ... of the line above (pel_word: at least
  // 57 of them), and the decoded pels come in at bit 0.  So after n pels
  // bit 63 holds reference pel x + 3 and the low n bits hold the pels start
  // .. x - 1, while n <= register_pels.  Then, after a run, and at the
  // body's end the decoded pels are ORed into the line (which is zero on
  // entry) and the register is reloaded.  One register, not two: with two
  // the compiler kept both on the stack, a load and a store each per pel
  // (row "decoder: the window over the line above and the byte's decoded
  // pels in one 64-bit register").
  //
  //    bits 63 .. n             n-1 .. 0
  //   +-----------------------+---------------------+
  //   | line above, x+3 ...   | pels start .. x-1   |
  //   +-----------------------+---------------------+
  const std::int32_t nb = (width + 7) / 8;
  const auto window_at = [&](std::int32_t j) -> std::uint64_t {
    if constexpr (kHasPrev) {
      return pel_word(prev, j, nb);
    } else {
      return 0;
    }
  };
  std::int32_t start = 0;
  std::int32_t reload_at = register_pels;
  std::uint64_t pels = body_end > 0 ? window_at(3) : 0;
  const auto put_decoded = [&] {
    if (x > start) pel_put_pels(cur, start, x - start, pels, nb);
  };
  const auto reload = [&] {
    start = x;
    reload_at = x + register_pels;
    pels = window_at(x + 3);
  };
  // Where the line above next holds a 1 (a 0), from the last scan; a scan
  // from any start up to it gives it again.
  std::int32_t next_one = -1;
  std::int32_t next_zero = -1;

  while (x < body_end) {
    if ((ctxt == 0 || ctxt == 127) && contexts[ctxt].mps == static_cast<std::int32_t>(ctxt & 1)) {
      const std::uint32_t value = ctxt & 1u;
      // Pel x' keeps the context while pels x + 3 .. x' + 2 above equal value.
      // The change is read from the register when it lies among the pels
      // of the line above the register still holds, else from the last
      // scan or a new one.
      const std::uint64_t flip = value != 0 ? ~std::uint64_t{0} : 0;
      std::int32_t i = pel_leading_zeros_capped(pels ^ flip);
      if constexpr (injected_fault == fast_path_fault::decoder_run_end_register) ++i;
      std::int32_t change = x + 3 + i;
      if (i >= reload_at - x) {
        change = value != 0 ? x + 3 : width;
        if constexpr (kHasPrev) {
          std::int32_t& cached = value != 0 ? next_zero : next_one;
          if (cached < x + 3) cached = pel_scan_find_change(prev, x + 3, width, value);
          change = cached;
        }
      }
      const std::int32_t run_end = change - 2 < body_end ? change - 2 : body_end;
      const std::int32_t taken = wide_decode_mps_run(&wd, &contexts[ctxt], run_end - x);
      if (taken > 0) {
        put_decoded();
        pel_set_run(cur, x, taken, value, nb);
        x += taken;
        std::uint32_t ref = 0;
        if constexpr (kHasPrev) ref = pel_at(prev, x + 2);
        ctxt = (value != 0 ? 0x7Bu : 0u) | (ref << 2);
        // The run stopped before an LPS or a renormalisation, or where the
        // context changes, so the next pel is a single decision whatever
        // its context: no second look for a run (row "decoder: the pel that
        // ends a run decoded at once").
        if (x == body_end) {
          start = x;
          break;
        }
        reload();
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
    if (x == reload_at) {
      put_decoded();
      reload();
      if constexpr (injected_fault == fast_path_fault::decoder_period_reload)
        pels = window_at(x + 2);
    }
  }
  put_decoded();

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
