#include "codec/gray_planes.h"

#include <cstddef>
#include <cstring>

#include "common/row_stride.h"

namespace abic {

// Both directions are one pass over the pixels: one bit mask walks all four
// plane rows together (0x80, shifted right per pixel, back to 0x80 with the
// next byte), and the pixel's nibble alternates with x.

void gray_planes_join(const std::uint8_t* planes, std::uint8_t* pixels, std::int32_t align,
                      std::int32_t width, std::int32_t height) {
  if (width <= 0 || height <= 0) return;
  const auto ps = static_cast<std::size_t>(row_stride(width, align));
  const auto gs = static_cast<std::size_t>(row_stride(4 * width, align));
  const std::size_t plane_bytes = static_cast<std::size_t>(height) * ps;
  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t* p0 = planes + static_cast<std::size_t>(y) * ps;
    const std::uint8_t* p1 = p0 + plane_bytes;
    const std::uint8_t* p2 = p1 + plane_bytes;
    const std::uint8_t* p3 = p2 + plane_bytes;
    std::uint8_t* out = pixels + static_cast<std::size_t>(y) * gs;
    std::uint32_t mask = 0x80;
    std::size_t i = 0;
    for (std::int32_t x = 0; x < width; ++x) {
      const std::uint32_t g = ((p0[i] & mask) != 0 ? 8u : 0u) | ((p1[i] & mask) != 0 ? 4u : 0u) |
                              ((p2[i] & mask) != 0 ? 2u : 0u) | ((p3[i] & mask) != 0 ? 1u : 0u);
      const std::uint8_t v = value_of_gray_code[g];
      if ((x & 1) == 0) {
        out[x >> 1] = static_cast<std::uint8_t>(v << 4);
      } else {
        out[x >> 1] = static_cast<std::uint8_t>(out[x >> 1] | v);
      }
      mask >>= 1;
      if (mask == 0) {
        mask = 0x80;
        ++i;
      }
    }
  }
}

void gray_planes_split(const std::uint8_t* pixels, std::uint8_t* planes, std::int32_t align,
                       std::int32_t width, std::int32_t height) {
  if (height <= 0) return;
  const auto ps = static_cast<std::size_t>(row_stride(width, align));
  const auto gs = static_cast<std::size_t>(row_stride(4 * width, align));
  const std::size_t plane_bytes = static_cast<std::size_t>(height) * ps;
  std::memset(planes, 0, 4 * plane_bytes);
  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t* in = pixels + static_cast<std::size_t>(y) * gs;
    std::uint8_t* p0 = planes + static_cast<std::size_t>(y) * ps;
    std::uint8_t* p1 = p0 + plane_bytes;
    std::uint8_t* p2 = p1 + plane_bytes;
    std::uint8_t* p3 = p2 + plane_bytes;
    std::uint32_t mask = 0x80;
    std::size_t i = 0;
    for (std::int32_t x = 0; x < width; ++x) {
      const std::uint32_t byte = in[x >> 1];
      const std::uint32_t v = (x & 1) == 0 ? byte >> 4 : byte & 0x0F;
      const std::uint32_t g = gray_code_of_value[v];
      const auto bit = static_cast<std::uint8_t>(mask);
      if ((g & 8u) != 0) p0[i] |= bit;
      if ((g & 4u) != 0) p1[i] |= bit;
      if ((g & 2u) != 0) p2[i] |= bit;
      if ((g & 1u) != 0) p3[i] |= bit;
      mask >>= 1;
      if (mask == 0) {
        mask = 0x80;
        ++i;
      }
    }
  }
}

}  // namespace abic
