/*
 * Checks an image's dimensions and format and derives its row and line sizes, throwing
 * invalid_argument in the caller's name before any size is used. Bit counts are formed in 64 bits
 * and passed to the layout helper, whose negative result is turned into an error. The stride
 * functions cover a row padded to an alignment, while the shape check covers the unpadded row and
 * the coded line count.
 */
#include "api/entries/image_shape.h"

#include <string>

#include "common/row_stride.h"

namespace abic {
namespace {

bool known_format(pixel_format format) {
  return format == pixel_format::bilevel || format == pixel_format::gray4;
}

std::int64_t bits_per_row(std::int32_t width, pixel_format format) {
  return format == pixel_format::bilevel ? std::int64_t{width} : 4 * std::int64_t{width};
}

[[noreturn]] void refuse(const char* who, const std::string& what) {
  throw error(errc::invalid_argument, std::string(who) + ": " + what);
}

}  // namespace

std::int32_t image_row_stride(std::int32_t width, pixel_format format, std::int32_t align,
                              const char* who) {
  if (width < 0) refuse(who, "width must be 0 or more");
  if (align < 1) refuse(who, "align must be 1 or more");
  if (!known_format(format)) refuse(who, "unknown pixel format");
  const std::int64_t stride = layout::row_stride_checked(bits_per_row(width, format), align);
  if (stride < 0) refuse(who, "row too wide for 32-bit row arithmetic");
  return static_cast<std::int32_t>(stride);
}

std::int32_t row_stride(std::int32_t width, pixel_format format, std::int32_t align) {
  return image_row_stride(width, format, align, "abic::row_stride");
}

image_shape image_shape_check(std::int32_t width, std::int32_t height, pixel_format format,
                              const char* who) {
  if (width < 0 || height < 0) refuse(who, "width and height must be 0 or more");
  if (!known_format(format)) refuse(who, "unknown pixel format");
  const std::int64_t bits = bits_per_row(width, format);
  // Tests the row at align 1 only; a larger align may still be refused, so abic::decode also calls
  // image_row_stride.
  if (layout::row_stride_checked(bits, 1) < 0) {
    refuse(who, "width too large for 32-bit row arithmetic");
  }
  // Gray codes four planes of one line per row, so height 100 gives 400 lines; widening first
  // keeps the product from overflowing.
  const std::int64_t lines =
      format == pixel_format::bilevel ? std::int64_t{height} : 4 * std::int64_t{height};
  if (lines > layout::int32_limit) refuse(who, "height too large: the coded raster counts lines in 32 bits");
  image_shape shape;
  shape.width = width;
  shape.height = height;
  shape.format = format;
  shape.lines = static_cast<std::int32_t>(lines);
  shape.line_bytes = static_cast<std::size_t>((std::int64_t{width} + 7) / 8);
  // Rounds up to whole bytes: a gray width of 3 is 12 bits, hence 2 bytes, while its plane line
  // takes 1.
  shape.row_bytes = static_cast<std::size_t>((bits + 7) / 8);
  return shape;
}

}  // namespace abic
