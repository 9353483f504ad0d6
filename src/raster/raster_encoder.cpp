#include "raster/raster_encoder.h"

#include "common/fatal_error.h"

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

int pel(const std::uint8_t* line, std::int32_t x) { return (line[x >> 3] >> (7 - (x & 7))) & 1; }

}  // namespace

void raster_encoder_init(raster_encoder* enc, std::uint8_t* buffer, std::int32_t capacity,
                         std::int32_t width) {
  bytestring_init(&enc->out, buffer, capacity, 0);
  enc->width = width;
  arith_encoder_init(&enc->coder, &enc->out);
  ctxt_states_reset(enc->contexts);
}

std::uint32_t raster_start_context(std::int32_t width, const std::uint8_t* prev,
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
  if (width == 2) return static_cast<std::uint32_t>(pel(prev, 1) | (pel(prev, 0) << 1));
  const int above2 = prev2 != nullptr ? pel(prev2, 0) : 0;
  return static_cast<std::uint32_t>(pel(prev, 0) | (above2 << 1));
}

std::int32_t raster_encode_line(raster_encoder* enc, const std::uint8_t* cur,
                                const std::uint8_t* prev, const std::uint8_t* prev2) {
  if (prev2 != nullptr && prev == nullptr) fatal_error(1, "previous line undefined");
  const std::int32_t width = enc->width;
  if (width <= 0) return 0;

  std::uint32_t ctxt = raster_start_context(width, prev, prev2);

  // The reference position walks exactly as the decoder's does: from pel 2 of
  // the line above, jumping to pel 0 of this line at column width - 3; absent
  // until then on the first line.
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
    arith_encode(&enc->coder, &enc->contexts[ctxt], bit);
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
  return 0;
}

}  // namespace abic
