#include "coder/wide_decoder.h"

#include <cassert>

namespace abic {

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
