#include "coder/wide_decoder.h"

#include <cassert>

namespace abic {

void wide_decoder_load(wide_decoder* wd, const arith_decoder* dec) {
  const std::int32_t left = dec->bits_left;
  const std::uint32_t untaken = static_cast<std::uint32_t>(dec->byte) & ((1u << left) - 1u);
  wd->c = (static_cast<std::uint64_t>(dec->code) << 32) |
          (static_cast<std::uint64_t>(untaken) << (32 - left));
  wd->interval = dec->interval;
  wd->avail = left;
  wd->last_was_ff = dec->last_was_ff != 0;
  wd->in = dec->in;
}

void wide_decoder_store(const wide_decoder* wd, arith_decoder* dec) {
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

void wide_decoder_shift_slow(wide_decoder* wd, std::int32_t s) {
  bytestring* in = wd->in;
  for (;;) {
    // Whole bytes from the buffer while they fit and none is stuffed.
    while (wd->avail <= 24 && !wd->last_was_ff && in->pos < in->length) {
      const std::uint8_t b = in->data[in->pos++];
      wd->c |= static_cast<std::uint64_t>(b) << (24 - wd->avail);
      wd->avail += 8;
      wd->last_was_ff = b == 0xFF;
    }
    if (s <= wd->avail) {
      wd->c <<= s;
      wd->avail -= s;
      return;
    }
    // Take what there is; the next bit needs a byte the plain decoder
    // fetches right now: a stuffed byte, or one past the buffer's end.
    wd->c <<= wd->avail;
    s -= wd->avail;
    wd->avail = 0;
    const std::uint8_t b = bytestring_get(in);
    if (wd->last_was_ff) {
      wd->c += static_cast<std::uint64_t>(b >> 7) << 32;
      wd->c |= static_cast<std::uint64_t>(b & 0x7Fu) << 25;
      wd->avail = 7;
    } else {
      wd->c |= static_cast<std::uint64_t>(b) << 24;
      wd->avail = 8;
    }
    wd->last_was_ff = b == 0xFF;
    assert(s > 0);
  }
}

}  // namespace abic
