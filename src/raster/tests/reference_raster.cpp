/*
 * Codes and decodes one raster line pel by pel, updating the context by shifts instead of
 * gathering it afresh. Both routines move one mask along the current line and a second along the
 * line above, which supplies context bit 2. Near the end of the line that second mask jumps to the
 * start of the current line. The decoder keeps its context in the raster_decoder between lines, so
 * lines must come in order, while the encoder derives a starting context for each line.
 */
#include "reference_raster.h"

#include "coder/tests/reference_arith_encoder.h"
#include "common/fatal_error.h"

namespace abic_test {

using namespace abic;

void reference_decode_line(raster_decoder* dec, std::uint8_t* cur, const std::uint8_t* prev) {
  const std::int32_t width = dec->width;
  std::uint32_t ctxt = dec->ctxt;
  const std::uint8_t* ref = prev;
  // Column 2 of the line above, which is context bit 2 for x = 0; the mask moves on before each
  // later pel.
  std::uint32_t ref_mask = 0x20;
  bool has_ref = prev != nullptr && width >= 3;
  std::uint8_t* out = cur;
  std::uint32_t out_mask = 0x80;
  for (std::int32_t x = 0; x < width; ++x) {
    if (ctxt > 127) fatal_error(1, "ctxt range error");
    const int bit = arith_decode(&dec->coder, &dec->contexts[ctxt]);
    if (bit < 0 || bit > 1) fatal_error(1, "decoded_bit range error");
    // Only 1 bits are written, so the line must be zeroed on entry.
    if (bit != 0) *out = static_cast<std::uint8_t>(*out | out_mask);
    out_mask >>= 1;
    if (out_mask == 0) {
      out_mask = 0x80;
      ++out;
    }
    // 0x3D drops bit 6, the oldest pel, and bit 1, which would otherwise shift into bit 2, the
    // place filled from `ref` below. A context of 0x7F becomes 0x7A plus the new bit.
    ctxt = ((ctxt & 0x3Du) << 1) | static_cast<std::uint32_t>(bit);
    // The next pel, x = width - 2, needs the pel two columns to its right in the line above. That
    // is past the line's end, so it is column 0 of the current line, already decoded.
    if (x == width - 3) {
      ref = cur;
      ref_mask = 0x80;
      has_ref = true;
    } else if (has_ref) {
      ref_mask >>= 1;
      if (ref_mask == 0) {
        ref_mask = 0x80;
        ++ref;
      }
    }
    if (has_ref && (*ref & ref_mask) != 0) ctxt |= 4u;
  }
  dec->ctxt = ctxt;
  ++dec->lines_decoded;
}

void reference_encode_line(raster_encoder* enc, const std::uint8_t* cur, const std::uint8_t* prev,
                           const std::uint8_t* prev2) {
  if (prev2 != nullptr && prev == nullptr) fatal_error(1, "previous line undefined");
  const std::int32_t width = enc->width;
  if (width <= 0) return;
  std::uint32_t ctxt = raster_start_context(width, prev, prev2);
  const std::uint8_t* ref = prev;
  std::uint32_t ref_mask = 0x20;
  bool has_ref = prev != nullptr && width >= 3;
  const std::uint8_t* in = cur;
  std::uint32_t in_mask = 0x80;
  for (std::int32_t x = 0; x < width; ++x) {
    const int bit = (*in & in_mask) != 0 ? 1 : 0;
    in_mask >>= 1;
    if (in_mask == 0) {
      in_mask = 0x80;
      ++in;
    }
    reference_arith_encode(&enc->coder, &enc->contexts[ctxt], bit);
    if (x == width - 3) {
      ref = cur;
      ref_mask = 0x80;
      has_ref = true;
    } else if (has_ref) {
      ref_mask >>= 1;
      if (ref_mask == 0) {
        ref_mask = 0x80;
        ++ref;
      }
    }
    ctxt = ((ctxt & 0x3Du) << 1) | static_cast<std::uint32_t>(bit);
    if (has_ref && (*ref & ref_mask) != 0) ctxt |= 4u;
  }
}

}  // namespace abic_test
