// abic::decode: a whole stream in memory to a bitmap that owns its rows.
//
// The decoder keeps two lines of its own and copies each into the bitmap.  A
// grayscale stream brings its planes one after another; each plane's bit is
// ORed into the pixels' nibbles as it comes, and the finished Gray codes are
// turned into values at the end, so no plane raster is ever held.

#include <cstring>

#include "abic/abic.hpp"
#include "api/entries/gray_rows.h"
#include "api/entries/image_shape.h"
#include "api/streams/line_decoder.h"

namespace abic {

decode_result decode(std::span<const std::uint8_t> stream, std::int32_t width, std::int32_t height,
                     pixel_format format, std::int32_t align) {
  const image_shape shape = image_shape_check(width, height, format, "abic::decode");
  (void)image_row_stride(width, format, align, "abic::decode");
  decode_result result;
  result.image = bitmap(width, height, format, align);
  bitmap& image = result.image;

  line_decoder dec(width, stream);
  // A line of width 0 holds no decision: an empty image decodes nothing but
  // the decoder's start, as the C entry does.
  const bool has_pels = width > 0;
  if (has_pels && format == pixel_format::bilevel) {
    for (std::int32_t y = 0; y < height; ++y) {
      std::memcpy(image.row(y), dec.decode_line(), shape.line_bytes);
    }
  } else if (has_pels) {
    for (int plane = 0; plane < 4; ++plane) {
      for (std::int32_t y = 0; y < height; ++y) {
        gray_codes_add_plane(dec.decode_line(), image.row(y), width, plane);
      }
    }
    for (std::int32_t y = 0; y < height; ++y) gray_codes_to_values(image.row(y), shape.row_bytes);
  }
  result.report = dec.report_at_end();
  return result;
}

}  // namespace abic
