#include "coder/arith_decoder.h"

namespace abic {

void arith_decoder_init(arith_decoder* dec, bytestring* bs) {
  dec->in = bs;
  dec->last_was_ff = 0;
  dec->code = 0;
  dec->bits_left = 0;
  dec->byte = 0;
  dec->interval = 1;
  // Twelve doublings bring the interval to 0x1000 and twelve shift-in steps
  // fill `code`: the first byte is taken whole and the second is fetched with
  // 4 of its bits left (3 when the first byte is 0xFF).
  for (int i = 0; i < 12; ++i) {
    dec->interval = static_cast<std::uint16_t>(dec->interval << 1);
    arith_decoder_shift_in(dec);
  }
}

}  // namespace abic
