// Vx_EncodeABIC then Vx_DecodeABIC: the bitmap must come back bit for bit.
//
// The mode, width, height and align come from the input, the pixels (and the
// row padding, which must take no part in coding) from the rest of it.  Each
// bitmap is encoded twice, which must give the same bytes, and once more
// laid out with another align, which must give the same stream when it fits.
// A stream that outgrows its capacity (noise) must be refused whole.
// The C++ API, which has no capacity, must give the C entry's stream
// wherever that succeeds, the same stream through its row encoder, and a
// stream that both decoders turn back into the bitmap, reading all of it
// and nothing past it.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "abic/abic.hpp"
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

// The C++ API's stream of the bitmap, checked both ways; `c_stream` is the
// C entry's, or empty when that run was refused.
void check_cpp_api(const std::vector<std::uint8_t>& bitmap, const fuzz_image& image,
                   const std::uint8_t* c_stream, std::int32_t c_size) {
  if (!abic_fuzz::has_narrow_rows(image)) return;
  const auto format = image.bilevel ? abic::pixel_format::bilevel : abic::pixel_format::gray4;
  const abic::bitmap_view view{bitmap.data(), image.width, image.height,
                               static_cast<std::ptrdiff_t>(image.bitmap_stride), format};
  const std::vector<std::uint8_t> stream = abic::encode(view);
  if (c_stream != nullptr) {
    fuzz_require(stream.size() == static_cast<std::size_t>(c_size) &&
                     std::memcmp(stream.data(), c_stream, stream.size()) == 0,
                 "abic::encode must give the C entry's stream");
  }

  if (abic_fuzz::has_few_rows(image)) {
    std::vector<std::uint8_t> sunk;
    abic::row_encoder rows(image.width, image.height, format,
                           [&](const std::uint8_t* data, std::size_t n) {
                             sunk.insert(sunk.end(), data, data + n);
                             return true;
                           });
    for (std::int32_t y = 0; y < image.height; ++y) {
      rows.write_row(bitmap.data() + y * image.bitmap_stride);
    }
    rows.finish();
    fuzz_require(sunk == stream, "abic::row_encoder must give abic::encode's stream");
  }

  const abic::decode_result back =
      abic::decode(stream, image.width, image.height, format, image.align);
  fuzz_require(abic_fuzz::same_pixels(image, bitmap.data(), image.bitmap_stride, back.image.data(),
                                      back.image.stride()),
               "abic::decode must give back every pixel");
  fuzz_require(back.report.bytes_past_end == 0 &&
                   back.report.bytes_consumed == static_cast<std::int64_t>(stream.size()),
               "our stream must be read exactly");

  // The C entry decodes the API's stream too, also the noise it refused.
  std::uint8_t* decoded = nullptr;
  fuzz_require(Vx_DecodeABIC(stream.empty() ? nullptr : stream.data(),
                             static_cast<std::int32_t>(stream.size()), &decoded, image.align,
                             image.width, image.height, image.bilevel) == ABIC_RESULT_OK,
               "the C entry must decode the API's stream");
  fuzz_require(abic_fuzz::same_pixels(image, bitmap.data(), image.bitmap_stride, decoded,
                                      image.bitmap_stride),
               "the C entry must give back every pixel of the API's stream");
  abic_fuzz::release_block(decoded);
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
    check_cpp_api(bitmap, image, nullptr, 0);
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
  check_cpp_api(bitmap, image, first.stream, first.size);
  abic_fuzz::release_block(first.stream);
  return 0;
}
