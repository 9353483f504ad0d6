// Vx_EncodeABIC then Vx_DecodeABIC: the bitmap must come back bit for bit.
//
// The mode, width, height and align come from the input, the pixels (and the
// row padding, which must take no part in coding) from the rest of it.  Each
// bitmap is encoded twice, which must give the same bytes, and once more
// laid out with another align, which must give the same stream when it fits.
// A stream that outgrows its capacity (noise) must be refused whole.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_image.h"

namespace {

using abic_fuzz::fuzz_image;
using abic_fuzz::fuzz_require;

struct encoded {
  std::int32_t result = 0;
  std::uint8_t* stream = nullptr;
  std::int32_t size = 0;
};

encoded encode(const std::vector<std::uint8_t>& bitmap, const fuzz_image& image) {
  encoded e;
  e.stream = reinterpret_cast<std::uint8_t*>(&e);  // must be overwritten
  e.size = -7;
  e.result = Vx_EncodeABIC(bitmap.empty() ? nullptr : bitmap.data(), image.align, image.width,
                           image.height, &e.stream, &e.size, image.bilevel ? 1 : 0);
  if (e.result != ABIC_RESULT_OK) fuzz_require(e.stream == nullptr, "failure leaves a null stream");
  return e;
}

// The bitmap's pixels copied into a layout of another align; padding 0xA5.
std::vector<std::uint8_t> relayout(const std::vector<std::uint8_t>& bitmap, const fuzz_image& from,
                                   const fuzz_image& to) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(to.bitmap_bytes), 0xA5);
  const std::int64_t used = ((from.bilevel ? 1 : 4) * std::int64_t{from.width} + 7) / 8;
  if (used == 0) return out;
  for (std::int32_t y = 0; y < from.height; ++y) {
    std::memcpy(out.data() + y * to.bitmap_stride, bitmap.data() + y * from.bitmap_stride,
                static_cast<std::size_t>(used));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  abic_fuzz::fuzz_input in(data, size);
  fuzz_image image;
  if (!abic_fuzz::take_image(in, &image)) return 0;

  std::vector<std::uint8_t> bitmap(
      static_cast<std::size_t>(image.accepted ? image.bitmap_bytes : 16));
  for (std::size_t i = 0; i < bitmap.size() && in.rest_size() > 0; ++i) {
    bitmap[i] = in.rest()[i % in.rest_size()];
  }
  const std::vector<std::uint8_t> original = bitmap;

  const encoded first = encode(bitmap, image);
  if (!image.accepted) {
    fuzz_require(first.result == ABIC_RESULT_INVALID_ARGUMENT && first.size == 0,
                 "values outside the data model must be refused");
    return 0;
  }
  const encoded second = encode(bitmap, image);
  fuzz_require(bitmap == original, "encoding must not change the bitmap");
  fuzz_require(first.result == second.result, "the same bitmap must give the same result");
  if (first.result == ABIC_RESULT_CAPACITY_EXCEEDED) {
    fuzz_require(first.size == image.raster_bytes, "a refused run leaves the capacity");
    return 0;
  }
  fuzz_require(first.result == ABIC_RESULT_OK, "only a full buffer may fail an accepted run");
  fuzz_require(first.size == second.size && first.size >= 2 && first.size <= image.raster_bytes,
               "the stream fits its capacity, the same length each time");
  fuzz_require(std::memcmp(first.stream, second.stream, static_cast<std::size_t>(first.size)) == 0,
               "the same bitmap must give the same bytes");
  abic_fuzz::release_block(second.stream);

  std::uint8_t* decoded = reinterpret_cast<std::uint8_t*>(&image);
  fuzz_require(Vx_DecodeABIC(first.stream, first.size, &decoded, image.align, image.width,
                             image.height, image.bilevel) == ABIC_RESULT_OK,
               "our own stream must decode");
  fuzz_require(abic_fuzz::same_pixels(image, bitmap.data(), image.bitmap_stride, decoded,
                                      image.bitmap_stride),
               "the round trip must give back every pixel");
  abic_fuzz::release_block(decoded);

  // Another align changes the strides and the capacity, never the stream.
  const std::int32_t other_align = image.align % 8 + 1;
  const fuzz_image other =
      abic_fuzz::describe_image(other_align, image.width, image.height, image.bilevel);
  if (other.accepted && other.raster_bytes <= abic_fuzz::max_raster_bytes) {
    const encoded again = encode(relayout(bitmap, image, other), other);
    if (again.result == ABIC_RESULT_OK) {
      fuzz_require(
          again.size == first.size &&
              std::memcmp(again.stream, first.stream, static_cast<std::size_t>(first.size)) == 0,
          "the align must not change the stream");
      abic_fuzz::release_block(again.stream);
    }
  }
  abic_fuzz::release_block(first.stream);
  return 0;
}
