/*
 * Turns a stored raster upright by walking the new image pixel by pixel and fetching each from its
 * place in the old one. One mapping serves both packed bi-level rows and gray samples of either
 * width. The mapping reads the image's old size and orientation, so those fields change only after
 * the pixels have been moved.
 */
#include "orientation.h"

#include <utility>
#include <vector>

namespace abic_tool {
namespace {

// Where the upright image's pixel (x, y) lies in the stored raster, whose
// size is width x height.
struct stored_position {
  std::int32_t column;
  std::int32_t row;
};

// Here x and y are upright coordinates, while width and height are the stored size. With
// orientation 6 and a raster 4 wide and 3 high, the upright page is 3 by 4: its pixel (0, 0) comes
// from column 0, row 2, and (2, 0) from column 0, row 0.
stored_position stored_position_of(std::uint16_t orientation, std::int32_t x, std::int32_t y,
                                   std::int32_t width, std::int32_t height) {
  switch (orientation) {
    case 2:
      return {width - 1 - x, y};
    case 3:
      return {width - 1 - x, height - 1 - y};
    case 4:
      return {x, height - 1 - y};
    case 5:
      return {y, x};
    case 6:
      return {y, height - 1 - x};
    case 7:
      return {width - 1 - y, height - 1 - x};
    case 8:
      return {width - 1 - y, x};
    default:
      return {x, y};
  }
}

// Relies on the caller having turned away values above 8, which would also pass.
bool swaps_sides(std::uint16_t orientation) { return orientation >= 5; }

void orient_bits(source_image& image, std::int32_t new_width, std::int32_t new_height) {
  const std::size_t old_stride = image.bits_stride();
  const std::size_t new_stride = (static_cast<std::size_t>(new_width) + 7) / 8;
  std::vector<std::uint8_t> bits(new_stride * static_cast<std::size_t>(new_height), 0);
  for (std::int32_t y = 0; y < new_height; ++y) {
    std::uint8_t* row = bits.data() + new_stride * static_cast<std::size_t>(y);
    for (std::int32_t x = 0; x < new_width; ++x) {
      const stored_position p =
          stored_position_of(image.orientation, x, y, image.width, image.height);
      const std::uint8_t byte = image.bits[old_stride * static_cast<std::size_t>(p.row) +
                                           static_cast<std::size_t>(p.column / 8)];
      // The leftmost pixel is the top bit: column 10 is in byte 1, and shifting by 2 brings it to
      // 0x80. Only ones are written, so the zeroed buffer also keeps the padding bits 0.
      if (((byte << (p.column % 8)) & 0x80) != 0) {
        row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | (0x80u >> (x % 8)));
      }
    }
  }
  image.bits = std::move(bits);
}

// Gray samples, held in bytes or in 16-bit words (source_image.h).
template <typename sample>
void orient_samples(std::vector<sample>& samples, const source_image& image, std::int32_t new_width,
                    std::int32_t new_height) {
  // Turning keeps the pixel count, so the size carries over. A separate buffer is needed because
  // the source is read out of order.
  std::vector<sample> turned(samples.size());
  sample* out = turned.data();
  for (std::int32_t y = 0; y < new_height; ++y) {
    for (std::int32_t x = 0; x < new_width; ++x, ++out) {
      const stored_position p =
          stored_position_of(image.orientation, x, y, image.width, image.height);
      *out = samples[static_cast<std::size_t>(p.row) * static_cast<std::size_t>(image.width) +
                     static_cast<std::size_t>(p.column)];
    }
  }
  samples = std::move(turned);
}

}  // namespace

void apply_orientation(source_image& image) {
  if (image.orientation <= orientation_as_stored || image.orientation > 8) return;
  const bool swap = swaps_sides(image.orientation);
  const std::int32_t new_width = swap ? image.height : image.width;
  const std::int32_t new_height = swap ? image.width : image.height;
  if (image.bilevel) {
    orient_bits(image, new_width, new_height);
  } else if (image.narrow_samples()) {
    orient_samples(image.samples8, image, new_width, new_height);
  } else {
    orient_samples(image.samples, image, new_width, new_height);
  }
  image.width = new_width;
  image.height = new_height;
  // A quarter turn exchanges the axes, so 200 by 100 becomes 100 by 200.
  if (swap) std::swap(image.resolution.x, image.resolution.y);
  // A second call now returns at once instead of turning the page again.
  image.orientation = orientation_as_stored;
}

}  // namespace abic_tool
