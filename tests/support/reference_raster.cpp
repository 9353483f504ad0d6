#include "support/reference_raster.h"

#include "common/fatal_error.h"
#include "support/reference_arith_encoder.h"

namespace abic_test {

using namespace abic;

namespace {

// The one moving read position that supplies bit 2 of the next context:
// pel 2 of the line above at the start of a line (absent on the first line),
// moved on one pel per pel coded, and placed at pel 0 of the current line at
// column width - 3.  Widths 1 and 2 never place it.
class reference_position {
 public:
  reference_position(const std::uint8_t* prev, std::int32_t width)
      : byte_(prev), placed_(prev != nullptr && width >= 3) {}

  void step(std::int32_t x, std::int32_t width, const std::uint8_t* cur) {
    if (x == width - 3) {
      byte_ = cur;
      mask_ = 0x80;
      placed_ = true;
    } else if (placed_) {
      mask_ >>= 1;
      if (mask_ == 0) {
        mask_ = 0x80;
        ++byte_;
      }
    }
  }

  int pel() const { return placed_ && (*byte_ & mask_) != 0 ? 1 : 0; }

 private:
  const std::uint8_t* byte_;
  std::uint32_t mask_ = 0x20;
  bool placed_;
};

}  // namespace

void reference_decode_line(raster_decoder* dec, std::uint8_t* cur, const std::uint8_t* prev) {
  const std::int32_t width = dec->width;
  std::uint32_t ctxt = dec->ctxt;
  reference_position ref(prev, width);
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
    ref.step(x, width, cur);
    if (ref.pel() != 0) ctxt |= 4u;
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
  reference_position ref(prev, width);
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
    ref.step(x, width, cur);
    ctxt = ((ctxt & 0x3Du) << 1) | static_cast<std::uint32_t>(bit);
    if (ref.pel() != 0) ctxt |= 4u;
  }
}

}  // namespace abic_test
