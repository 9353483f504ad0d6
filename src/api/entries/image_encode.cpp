// abic::encode: a whole bitmap in caller memory to a stream in a vector.
//
// The stream grows as it is written, so noise that codes larger than the raw
// image is no failure.  Lines are taken straight from the caller's rows;
// a grayscale image is coded plane after plane, each plane line cut from its
// row as it is needed, so the encode holds three lines whatever the mode.

#include <cstddef>
#include <string>
#include <vector>

#include "abic/abic.hpp"
#include "api/entries/gray_rows.h"
#include "api/entries/image_shape.h"
#include "api/streams/line_encoder.h"

namespace abic {

std::vector<std::uint8_t> encode(const bitmap_view& image) {
  const image_shape shape =
      image_shape_check(image.width, image.height, image.format, "abic::encode");
  if (shape.height > 0 && shape.row_bytes > 0) {
    if (image.data == nullptr) throw error(errc::invalid_argument, "abic::encode: no pixels");
    if (image.stride < 0 || static_cast<std::size_t>(image.stride) < shape.row_bytes) {
      throw error(errc::invalid_argument, "abic::encode: stride " + std::to_string(image.stride) +
                                              " is shorter than a row of " +
                                              std::to_string(shape.row_bytes) + " bytes");
    }
  }
  const auto row = [&image](std::int32_t y) { return image.data + y * image.stride; };

  std::vector<std::uint8_t> stream;
  line_encoder enc(shape.width, &stream);
  // A line of width 0 codes no decision, so an empty image is only the flush.
  const bool has_pels = shape.width > 0;
  if (has_pels && shape.format == pixel_format::bilevel) {
    for (std::int32_t y = 0; y < shape.height; ++y) enc.encode_line(row(y));
  } else if (has_pels) {
    std::vector<std::uint8_t> line(shape.line_bytes);
    for (int plane = 0; plane < 4; ++plane) {
      for (std::int32_t y = 0; y < shape.height; ++y) {
        gray_row_plane(row(y), line.data(), shape.width, plane);
        enc.encode_line(line.data());
      }
    }
  }
  enc.finish();
  return stream;
}

}  // namespace abic
