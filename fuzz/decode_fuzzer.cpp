// Vx_DecodeABIC on any stream, with the mode, width, height and align taken
// from the input.
//
// Every stream must decode (a damaged or short one to wrong pixels), to a
// bitmap of the stated size with zero padding; values outside the data model
// must be refused.  Two oracles check the pixels without a second decoder:
// the same stream decoded with another align gives the same pixels, and a
// grayscale decode equals the bi-level decode of its 4 x height plane lines
// folded through the inverse Gray code.  The C++ API, whose decoders are
// written apart from the C entry's (planes folded as they come, four plane
// decoders in lockstep, a source handing out a few bytes at a time), must
// give the same pixels and report the same consumption of the stream.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "abic/abic.hpp"
#include "fuzz_image.h"

namespace {

using abic_fuzz::fuzz_image;
using abic_fuzz::fuzz_require;

constexpr std::uint8_t gray_code_value[16] = {0, 1, 3, 2, 7, 6, 4, 5, 15, 14, 12, 13, 8, 9, 11, 10};

std::uint8_t* decode(const std::uint8_t* stream, std::int32_t size, const fuzz_image& image,
                     std::int32_t align, std::int32_t height, bool bilevel) {
  std::uint8_t* bitmap = reinterpret_cast<std::uint8_t*>(&bitmap);  // must be overwritten
  const std::int32_t result =
      Vx_DecodeABIC(stream, size, &bitmap, align, image.width, height, bilevel ? 1 : 0);
  fuzz_require(result == ABIC_RESULT_OK && bitmap != nullptr, "an accepted image must decode");
  return bitmap;
}

// Every bit after the last pixel of each row is 0 (and every byte readable).
void check_padding(const fuzz_image& image, const std::uint8_t* bitmap) {
  if (image.width == 0) return;  // no row has a byte
  const std::int64_t pixel_bits = (image.bilevel ? 1 : 4) * std::int64_t{image.width};
  for (std::int32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* row = bitmap + y * image.bitmap_stride;
    for (std::int64_t i = pixel_bits / 8; i < image.bitmap_stride; ++i) {
      const int used = i == pixel_bits / 8 ? static_cast<int>(pixel_bits % 8) : 0;
      fuzz_require((row[i] & (0xFF >> used)) == 0, "row padding must be 0");
    }
  }
}

// The C++ API's three decoders against the C entry's bitmap.
void check_cpp_api(std::span<const std::uint8_t> stream, const fuzz_image& image,
                   const std::uint8_t* bitmap, std::size_t chunk) {
  if (!abic_fuzz::has_narrow_rows(image)) return;
  const auto format = image.bilevel ? abic::pixel_format::bilevel : abic::pixel_format::gray4;
  const abic::decode_result whole =
      abic::decode(stream, image.width, image.height, format, image.align);
  fuzz_require(abic_fuzz::same_pixels(image, bitmap, image.bitmap_stride, whole.image.data(),
                                      whole.image.stride()),
               "abic::decode must give the C entry's pixels");

  if (!abic_fuzz::has_few_rows(image)) return;
  std::size_t offset = 0;
  abic::row_decoder from_source(
      image.width, image.height, format, [&](std::uint8_t* buffer, std::size_t capacity) {
        const std::size_t n = std::min({chunk, capacity, stream.size() - offset});
        if (n > 0) std::memcpy(buffer, stream.data() + offset, n);
        offset += n;
        return n;
      });
  abic::row_decoder from_memory(image.width, image.height, format, stream);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(abic::row_stride(image.width, format)));
  const fuzz_image one_row = abic_fuzz::describe_image(1, image.width, 1, image.bilevel);
  for (std::int32_t y = 0; y < image.height; ++y) {
    for (abic::row_decoder* rows : {&from_source, &from_memory}) {
      rows->read_row(row.data());
      fuzz_require(
          abic_fuzz::same_pixels(one_row, bitmap + y * image.bitmap_stride, 0, row.data(), 0),
          "abic::row_decoder must give the C entry's rows");
    }
  }
  for (const abic::row_decoder* rows : {&from_source, &from_memory}) {
    fuzz_require(rows->report().bytes_consumed == whole.report.bytes_consumed &&
                     rows->report().bytes_past_end == whole.report.bytes_past_end,
                 "every decoder must read the stream alike");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  abic_fuzz::fuzz_input in(data, size);
  fuzz_image image;
  if (!abic_fuzz::take_image(in, &image)) return 0;
  const std::size_t chunk = 1 + in.take_u8() % 64;  // bytes per call of a source
  const std::uint8_t* stream = in.rest_size() > 0 ? in.rest() : nullptr;
  const auto stream_size = static_cast<std::int32_t>(in.rest_size());

  if (!image.accepted) {
    std::uint8_t* bitmap = reinterpret_cast<std::uint8_t*>(&image);
    fuzz_require(Vx_DecodeABIC(stream, stream_size, &bitmap, image.align, image.width, image.height,
                               image.bilevel) == ABIC_RESULT_INVALID_ARGUMENT,
                 "values outside the data model must be refused");
    fuzz_require(bitmap == nullptr, "a refused call must leave a null bitmap");
    return 0;
  }

  std::uint8_t* bitmap =
      decode(stream, stream_size, image, image.align, image.height, image.bilevel);
  check_padding(image, bitmap);

  // The align only spaces the rows: align 1 gives the same pixels.
  if (image.align != 1) {
    const fuzz_image packed =
        abic_fuzz::describe_image(1, image.width, image.height, image.bilevel);
    std::uint8_t* other = decode(stream, stream_size, image, 1, image.height, image.bilevel);
    fuzz_require(
        abic_fuzz::same_pixels(image, bitmap, image.bitmap_stride, other, packed.bitmap_stride),
        "the align must not change the pixels");
    abic_fuzz::release_block(other);
  }

  // Grayscale: the plane raster, decoded as one bi-level raster, folded.
  if (!image.bilevel && image.width > 0) {
    std::uint8_t* planes = decode(stream, stream_size, image, image.align,
                                  static_cast<std::int32_t>(image.lines), true);
    for (std::int32_t y = 0; y < image.height; ++y) {
      for (std::int32_t x = 0; x < image.width; ++x) {
        int g = 0;
        for (std::int64_t k = 0; k < 4; ++k) {
          const std::uint8_t* row = planes + (k * image.height + y) * image.line_stride;
          g = 2 * g + abic_fuzz::pixel_of(row, x, true);
        }
        fuzz_require(
            abic_fuzz::pixel_of(bitmap + y * image.bitmap_stride, x, false) == gray_code_value[g],
            "a gray pixel must be the Gray-code value of its four plane pels");
      }
    }
    abic_fuzz::release_block(planes);
  }
  check_cpp_api({in.rest(), in.rest_size()}, image, bitmap, chunk);
  abic_fuzz::release_block(bitmap);
  return 0;
}
