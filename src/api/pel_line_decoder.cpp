#include "api/pel_line_decoder.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "coder/arith_decoder.h"
#include "coder/estimator_tables.h"
#include "common/fatal_error.h"

namespace abic {
namespace {

// White runs are taken in steps only while context 0 is this sure of white:
// Qe 0x27 and below (estimator index 22 up) gives steps of over 100 pels;
// below that a step would cost more than the few decisions it replaces.
constexpr std::uint8_t white_run_index = 22;

int pel_at(const std::uint8_t* line, std::int32_t x) { return (line[x >> 3] >> (7 - (x & 7))) & 1; }

std::uint64_t load_word(const std::uint8_t* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// The first black pel of `line` at `from` or after, or `limit` when there is
// none before it.  White stretches go by in whole words and bytes.
std::int32_t first_black(const std::uint8_t* line, std::int32_t from, std::int32_t limit) {
  std::int32_t x = from;
  while (x < limit) {
    if ((x & 7) == 0) {
      while (x + 64 <= limit && load_word(line + (x >> 3)) == 0) x += 64;
      while (x + 8 <= limit && line[x >> 3] == 0) x += 8;
      if (x >= limit) break;
    }
    if (pel_at(line, x) != 0) return x;
    ++x;
  }
  return limit;
}

// Bit 2 of the context of pel x (widths 3 and up): pel n - width + 2 of the
// run, which is pel x + 2 of the line above while that lies in the line, and
// one of this line's first two pels (already decoded) at the right edge.
std::uint32_t upper_right_bit(const std::uint8_t* cur, const std::uint8_t* prev, std::int32_t width,
                              std::int32_t x) {
  const std::int32_t r = x + 2;
  if (r < width) return prev != nullptr ? static_cast<std::uint32_t>(pel_at(prev, r)) : 0u;
  return static_cast<std::uint32_t>(pel_at(cur, r - width));
}

// Decodes white pels from column `x` up to column `end` (exclusive) for as
// long as they come, every one of them in context 0, whose state predicts
// white.  An MPS that does not renormalise only subtracts Qe from `code` and
// `interval`, so a run of k of them is one subtraction of k * Qe: the run
// ends at the first LPS (after code / Qe MPS decisions) or at the decision
// that takes the interval below 0x1000, which renormalises and adapts
// context 0 exactly as arith_decode would.  Returns the column reached;
// sets *stopped_at to the column of a decision during which the reader ran
// out, else leaves it alone.
std::int32_t pel_decode_white_run(raster_decoder* dec, std::int32_t x, std::int32_t end,
                                  const bool* ran_out, std::int32_t* stopped_at) {
  arith_decoder* coder = &dec->coder;
  ctxt_state* white = &dec->contexts[0];
  while (x < end && white->mps == 0 && white->index >= white_run_index) {
    const std::uint32_t qe = qe_table[white->index];
    const std::uint32_t mps_run = coder->code / qe;
    if (mps_run == 0) break;  // the next decision is an LPS
    const std::uint32_t until_renormalise = (coder->interval - 0x1000u) / qe + 1;
    const std::uint32_t k =
        std::min({static_cast<std::uint32_t>(end - x), mps_run, until_renormalise});
    // k <= 4096 and qe < 0x1000, so k * qe stays far below 2^32.
    coder->code -= k * qe;
    coder->interval = static_cast<std::uint16_t>(coder->interval - k * qe);
    x += static_cast<std::int32_t>(k);
    if (coder->interval < 0x1000) {
      arith_decoder_renormalise(coder);
      ctxt_state_adapt_after_mps(white);
      if (*ran_out) {
        *stopped_at = x - 1;
        return x;
      }
    }
  }
  return x;
}

}  // namespace

bool pel_line_starts_white(const raster_decoder& dec) {
  return dec.ctxt == 0 && dec.contexts[0].mps == 0 && dec.contexts[0].index >= white_run_index;
}

std::int32_t pel_decode_line(raster_decoder* dec, std::uint8_t* cur, const std::uint8_t* prev,
                             const bool* ran_out) {
  const std::int32_t width = dec->width;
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
    if (ctxt == 0 && width >= 3 && x < width - 2 && dec->contexts[0].mps == 0 &&
        dec->contexts[0].index >= white_run_index) {
      if (prev != nullptr && next_black_above < x + 3) {
        next_black_above = first_black(prev, x + 3, width);
      }
      const std::int32_t black_above = prev != nullptr ? next_black_above : width;
      const bool start_white = (x == 0 || pel_at(cur, 0) == 0) && (x <= 1 || pel_at(cur, 1) == 0);
      const std::int32_t end =
          black_above == width && start_white ? width : std::min(width - 2, black_above - 2);
      std::int32_t stopped_at = width;
      x = pel_decode_white_run(dec, x, end, ran_out, &stopped_at);
      if (stopped_at < width) return stopped_at;
      // Bits 0, 1 and 3 to 6 of pel x's context are white pels; bit 2 is
      // pel x + 2 above (or this line's start at the edge).
      ctxt = upper_right_bit(cur, prev, width, x) << 2;
      if (x == width) break;
    }

    if (ctxt > 127) fatal_error(1, "ctxt range error");
    const int bit = arith_decode(&dec->coder, &dec->contexts[ctxt]);
    if (*ran_out) return x;
    if (bit != 0) cur[x >> 3] = static_cast<std::uint8_t>(cur[x >> 3] | (0x80u >> (x & 7)));
    ctxt = ((ctxt & 0x3Du) << 1) | static_cast<std::uint32_t>(bit);
    ++x;
    // After the last pel this is bit 2 of the next line's first context:
    // pel 2 of this line, which is then the line above.
    if (width >= 3) ctxt |= upper_right_bit(cur, prev, width, x) << 2;
  }
  dec->ctxt = ctxt;
  ++dec->lines_decoded;
  return width;
}

}  // namespace abic
