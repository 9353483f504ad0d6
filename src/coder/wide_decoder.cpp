#include "coder/wide_decoder.h"

#include <bit>
#include <cassert>
#include <cstring>

namespace abic {

void wide_decoder_shift_slow(wide_decoder* wd, std::int32_t s) {
  bytestring* in = wd->in;
  for (;;) {
    // Whole bytes from the buffer while they fit and none is stuffed: a
    // word's worth at once when none of its bytes is 0xFF.
    if (!wd->last_was_ff && in->pos <= in->length - 4) {
      std::uint32_t word;
      std::memcpy(&word, in->data + in->pos, 4);
      if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
      const std::int32_t k = (32 - wd->avail) >> 3;
      if (k > 0) {
        const std::uint32_t taken = word & (0xFFFFFFFFu << (32 - 8 * k));
        if ((((taken & 0x7F7F7F7Fu) + 0x01010101u) & taken & 0x80808080u) == 0) {
          wd->c |= static_cast<std::uint64_t>(taken >> wd->avail);
          in->pos += k;
          wd->avail += 8 * k;
        }
      }
    }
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
