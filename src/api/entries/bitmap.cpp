// abic::bitmap: a bitmap that owns its rows.

#include <cassert>
#include <cstdint>
#include <limits>

#include "abic/abic.hpp"
#include "api/entries/image_shape.h"

namespace abic {

bitmap::bitmap(std::int32_t width, std::int32_t height, pixel_format format, std::int32_t align) {
  const std::int32_t stride = image_row_stride(width, format, align, "abic::bitmap");
  if (height < 0) throw error(errc::invalid_argument, "abic::bitmap: height must be 0 or more");
  // Both factors are non-negative and fit 31 bits, so the 64-bit product cannot overflow before it
  // is compared with the limit.
  const std::uint64_t bytes =
      static_cast<std::uint64_t>(stride) * static_cast<std::uint64_t>(height);
  if (bytes > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max())) {
    throw error(errc::invalid_argument, "abic::bitmap: image too large for this platform");
  }
  // The zero fill matters to abic::decode, which ORs gray plane bits into these rows and would mix
  // them with whatever was there.
  bytes_.assign(static_cast<std::size_t>(bytes), 0);
  width_ = width;
  height_ = height;
  stride_ = stride;
  format_ = format;
}

int bitmap::pixel(std::int32_t x, std::int32_t y) const noexcept {
  assert(x >= 0 && x < width_ && y >= 0 && y < height_);
  const std::uint8_t* r = row(y);
  // Pixel 0 is the top bit: x = 10 reads byte 1 shifted right by 5.
  if (format_ == pixel_format::bilevel) return (r[x >> 3] >> (7 - (x & 7))) & 1;
  const std::uint8_t b = r[x >> 1];
  return (x & 1) != 0 ? (b & 0x0F) : (b >> 4);
}

// Rewrites only the pixel's own bits, so its neighbours in the same byte keep their values.
// Bilevel takes any nonzero value as 1; gray keeps the low four bits, so 17 is stored as 1.
void bitmap::set_pixel(std::int32_t x, std::int32_t y, int value) noexcept {
  assert(x >= 0 && x < width_ && y >= 0 && y < height_);
  std::uint8_t* r = row(y);
  if (format_ == pixel_format::bilevel) {
    const auto mask = static_cast<std::uint8_t>(0x80u >> (x & 7));
    std::uint8_t& b = r[x >> 3];
    b = static_cast<std::uint8_t>(value != 0 ? (b | mask) : (b & ~mask));
    return;
  }
  std::uint8_t& b = r[x >> 1];
  if ((x & 1) != 0) {
    b = static_cast<std::uint8_t>((b & 0xF0) | (value & 0x0F));
  } else {
    b = static_cast<std::uint8_t>((b & 0x0F) | ((value & 0x0F) << 4));
  }
}

}  // namespace abic
