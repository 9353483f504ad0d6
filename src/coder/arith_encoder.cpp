#include "coder/arith_encoder.h"

namespace abic {

void arith_encoder_init(arith_encoder* enc, bytestring* bs) {
  enc->code = 0;
  enc->interval = 0x1000;
  enc->count = 0;
  enc->out = bs;
}

namespace {

// The byte that falls due when count is 19: bits 30..23 of `code`, with the
// carry into the byte before in bit 31.  The three cases must be tested in
// this order.
void arith_encoder_put_byte(arith_encoder* enc) {
  if ((enc->code & 0x80000000u) != 0) {
    // A carry reached the last byte written, which never changes.  Bits
    // 30..23 are then 0; write 0xFF and let bit 23, set here, reach bit 30
    // as the next byte's stuffed 1: the reader takes B, FF, stuffed 1 as
    // B + 1 followed by 00.
    bytestring_put(enc->out, 0xFF);
    enc->code = (enc->code & 0x7FFFFFu) | 0x800000u;
    enc->count = 12;
  } else if ((enc->code & 0xFF800000u) == 0x7F800000u) {
    // An 0xFF of the value itself; the next byte's stuffed bit starts at 0.
    bytestring_put(enc->out, 0xFF);
    enc->code &= 0x7FFFFFu;
    enc->count = 12;
  } else {
    bytestring_put(enc->out, static_cast<std::uint8_t>(enc->code >> 23));
    enc->code &= 0x7FFFFFu;
    enc->count = 11;
  }
}

}  // namespace

void arith_encoder_shift(arith_encoder* enc) {
  if (enc->count == 19) arith_encoder_put_byte(enc);
  enc->interval = static_cast<std::uint16_t>(enc->interval << 1);
  enc->code <<= 1;
  ++enc->count;
}

void arith_encoder_shift_slow(arith_encoder* enc, std::int32_t s) {
  while (s > 0) {
    if (enc->count == 19) arith_encoder_put_byte(enc);
    const std::int32_t d = s < 19 - enc->count ? s : 19 - enc->count;
    enc->interval = static_cast<std::uint16_t>(enc->interval << d);
    enc->code <<= d;
    enc->count += d;
    s -= d;
  }
}

void arith_encoder_flush(arith_encoder* enc) {
  // 23 shifts bring bit 0 of `code`, the last bit of precision, up to bit 23,
  // the lowest bit of a byte that leaves at count 19.
  arith_encoder_shift_slow(enc, 23);
  // count is now 12..19, so the final byte always exists.
  bytestring_put(enc->out, static_cast<std::uint8_t>(enc->code >> (enc->count + 4)));
}

}  // namespace abic
