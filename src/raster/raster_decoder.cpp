#include "raster/raster_decoder.h"

#include <cassert>

#include "common/fatal_error.h"
#include "common/row_stride.h"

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

void raster_decode_line(raster_decoder* dec, std::uint8_t* cur, const std::uint8_t* prev) {
  const std::int32_t width = dec->width;
  std::uint32_t ctxt = dec->ctxt;

  // The reference position holds the pel that becomes bit 2 of the next
  // pel's context.  At the start of a line after the first it stands at pel 2
  // of the line above (left there by the previous line); at column width - 3
  // it jumps to pel 0 of this line, whose first pels are by then decoded.  On
  // the first line it is absent until that jump, so pels before the raster
  // read as 0.  Widths 1 and 2 never place it.
  const std::uint8_t* ref = prev;
  std::uint32_t ref_mask = 0x20;
  bool has_ref = prev != nullptr && width >= 3;

  std::uint8_t* out = cur;
  std::uint32_t out_mask = 0x80;
  for (std::int32_t x = 0; x < width; ++x) {
    if (ctxt > 127) fatal_error(1, "ctxt range error");
    const int bit = arith_decode(&dec->coder, &dec->contexts[ctxt]);
    if (bit < 0 || bit > 1) fatal_error(1, "decoded_bit range error");
    if (bit != 0) *out = static_cast<std::uint8_t>(*out | out_mask);
    out_mask >>= 1;
    if (out_mask == 0) {
      out_mask = 0x80;
      ++out;
    }
    ctxt = ((ctxt & 0x3Du) << 1) | static_cast<std::uint32_t>(bit);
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

std::int32_t raster_decode(const std::uint8_t* data, std::int32_t size, std::uint8_t* raster,
                           std::int32_t align, std::int32_t width, std::int32_t lines) {
  raster_decoder dec;
  raster_decoder_init(&dec, data, size, width);
  if (lines <= 0 || width <= 0) return 0;
  const std::int32_t stride = row_stride(width, align);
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
