#include "raster/raster_decode_until_ran_out.h"

#include <algorithm>
#include <cassert>

#include "coder/wide_decoder.h"
#include "raster/pel_scan.h"

namespace abic {
namespace {

// Lines are sent here for their white runs only while context 0 is this sure
// of white: Qe 0x27 and below (estimator index 22 up) gives runs of over 100
// pels between renormalisations; below that the line loop with its copy of
// the record is the cheaper way.
constexpr std::uint8_t white_run_index = 22;

// Bit 2 of the context of pel x (widths 3 and up): pel n - width + 2 of the
// run, which is pel x + 2 of the line above while that lies in the line, and
// one of this line's first two pels (already decoded) at the right edge.
std::uint32_t upper_right_bit(const std::uint8_t* cur, const std::uint8_t* prev, std::int32_t width,
                              std::int32_t x) {
  const std::int32_t r = x + 2;
  if (r < width) return prev != nullptr ? pel_at(prev, r) : 0u;
  return pel_at(cur, r - width);
}

}  // namespace

bool raster_line_starts_white(const raster_decoder& dec, const std::uint8_t* prev) {
  return dec.ctxt == 0 && dec.contexts[0].mps == 0 && dec.contexts[0].index >= white_run_index &&
         (prev == nullptr || pel_scan_find_change(prev, 0, dec.width, 0) == dec.width);
}

std::int32_t raster_decode_line_until_ran_out(raster_decoder* dec, std::uint8_t* cur,
                                              const std::uint8_t* prev, const bool* ran_out) {
  const std::int32_t width = dec->width;
  ctxt_state* const contexts = dec->contexts;
  wide_decoder wd;
  wide_decoder_load(&wd, &dec->coder);
  std::uint32_t ctxt = dec->ctxt;
  // The column of the next black pel of the line above from where the last
  // white run looked on: it only moves forward, so finding it costs one pass
  // over the line however often runs start.
  std::int32_t next_black_above = -1;

  for (std::int32_t x = 0; x < width;) {
    // Context 0 means the two pels to the left and the five above (x - 2 to
    // x + 2) are white.  Pel x + j keeps context 0 while it and the pels
    // before it come out white and pels up to x + j + 2 above are white, so
    // a run may go on to two columns before the next black pel above.  The
    // last two columns take their upper right pels from this line's pels 0
    // and 1: when these are white too (decoded already, or first in the
    // run), a run over a white line above goes on to the line's end.
    if (ctxt == 0 && contexts[0].mps == 0 && width >= 3 && x < width - 2) {
      if (prev != nullptr && next_black_above < x + 3) {
        next_black_above = pel_scan_find_change(prev, x + 3, width, 0);
      }
      const std::int32_t black_above = prev != nullptr ? next_black_above : width;
      const bool start_white = (x == 0 || pel_at(cur, 0) == 0) && (x <= 1 || pel_at(cur, 1) == 0);
      const std::int32_t end =
          black_above == width && start_white ? width : std::min(width - 2, black_above - 2);
      const std::int32_t taken = wide_decode_mps_run(&wd, &contexts[0], end - x);
      if (taken > 0) {
        x += taken;
        // Bits 0, 1 and 3 to 6 of pel x's context are white pels; bit 2 is
        // pel x + 2 above (or this line's start at the edge).
        ctxt = upper_right_bit(cur, prev, width, x) << 2;
        if (x == width) break;
      }
    }
    assert(ctxt <= 127);
    const auto bit = static_cast<std::uint32_t>(wide_decode(&wd, &contexts[ctxt]));
    if (*ran_out) {
      wide_decoder_store(&wd, &dec->coder);
      return x;
    }
    if (bit != 0) cur[x >> 3] = static_cast<std::uint8_t>(cur[x >> 3] | (0x80u >> (x & 7)));
    ctxt = ((ctxt & 0x3Du) << 1) | bit;
    ++x;
    // After the last pel this is bit 2 of the next line's first context:
    // pel 2 of this line, which is then the line above.
    if (width >= 3) ctxt |= upper_right_bit(cur, prev, width, x) << 2;
  }
  wide_decoder_store(&wd, &dec->coder);
  dec->ctxt = ctxt;
  ++dec->lines_decoded;
  return width;
}

}  // namespace abic
