/*
 * Turns a source image into the raster the coder reads: 1 bit per pixel with set bits black, or 4
 * bits per pixel with 0 black and 15 white. The entry point at the end picks the path from the
 * image's kind and the requested mode. A bi-level image coded as bi-level is not copied, while
 * each other path fills a zeroed buffer owned by the result and points the view at it. Samples are
 * read as one run with no padding between rows. A conversion that would lose gray levels fails
 * unless quantizing was asked for.
 */
#include "coding_raster.h"

#include <string>

#include "gray_scale.h"

namespace abic_tool {
namespace {

// Two pixels share a byte, so an odd width rounds up: 5 pixels take 3 bytes, and the low half of
// the last one stays 0.
std::size_t gray4_stride(std::int32_t width) { return (static_cast<std::size_t>(width) + 1) / 2; }

// Even x goes in the high four bits and odd x in the low four, leaving the neighbouring pixel
// alone. The value must be 0 to 15, since it is not masked and a larger one would spill into the
// other pixel.
void set_gray4(std::uint8_t* row, std::int32_t x, unsigned value) {
  std::uint8_t& byte = row[x / 2];
  byte = (x % 2 == 0) ? static_cast<std::uint8_t>((byte & 0x0Fu) | (value << 4))
                      : static_cast<std::uint8_t>((byte & 0xF0u) | value);
}

// Both gray conversions run over one width of sample, 8 or 16 bits.
template <typename sample_type>
status bilevel_from_samples(const source_image& image, const sample_type* sample, bool quantize,
                            coding_raster& out) {
  const std::size_t stride = image.bits_stride();
  out.owned.assign(stride * static_cast<std::size_t>(image.height), 0);
  const std::uint32_t max = image.maxval;
  for (std::int32_t y = 0; y < image.height; ++y) {
    std::uint8_t* row = out.owned.data() + stride * static_cast<std::size_t>(y);
    for (std::int32_t x = 0; x < image.width; ++x, ++sample) {
      const std::uint32_t s = *sample;
      // Without quantize only the two ends of the scale pass, and the first sample between them
      // ends the conversion. The view is set only after the last row, so a failure leaves it as it
      // was.
      if (s != 0 && s != max && !quantize) {
        return status::failure("gray image (maxval " + std::to_string(max) +
                               ") is not bi-level: use --gray to code 16 gray levels, or "
                               "--quantize to threshold it at half");
      }
      // Doubling the sample avoids a rounded half: with maxval 255, 127 gives 254 and turns black,
      // while 128 gives 256 and stays white. An exact half, such as 1 of 2, is white.
      if (2 * s < max) row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | (0x80u >> (x % 8)));
    }
  }
  out.view = {out.owned.data(), image.width, image.height, static_cast<std::ptrdiff_t>(stride),
              abic::pixel_format::bilevel};
  return status::ok();
}

template <typename sample_type>
status gray4_from_samples(const source_image& image, const sample_type* sample, bool quantize,
                          coding_raster& out) {
  const std::size_t stride = gray4_stride(image.width);
  out.owned.assign(stride * static_cast<std::size_t>(image.height), 0);
  const std::uint32_t max = image.maxval;
  // Up to 16 levels, rounding keeps every level apart; deeper samples must
  // sit on the scale exactly unless the user asked for rounding.
  const bool exact_only = max > gray_max && !quantize;
  for (std::int32_t y = 0; y < image.height; ++y) {
    std::uint8_t* row = out.owned.data() + stride * static_cast<std::size_t>(y);
    for (std::int32_t x = 0; x < image.width; ++x, ++sample) {
      // 32 bits are enough, as the largest product is 65535 * 15 = 983025. With maxval 255 the
      // exact levels are the multiples of 17.
      const std::uint32_t scaled = std::uint32_t{*sample} * gray_max;
      if (exact_only && scaled % max != 0) {
        return status::failure("gray image (maxval " + std::to_string(max) +
                               ") has more than 16 levels: --quantize rounds it to the "
                               "nearest of 16");
      }
      // Adding half of maxval rounds to the nearest level: 128 of 255 gives (1920 + 127) / 255 =
      // 8.
      set_gray4(row, x, (scaled + max / 2) / max);
    }
  }
  out.view = {out.owned.data(), image.width, image.height, static_cast<std::ptrdiff_t>(stride),
              abic::pixel_format::gray4};
  return status::ok();
}

void gray4_from_bilevel(const source_image& image, coding_raster& out) {
  const std::size_t stride = gray4_stride(image.width);
  out.owned.assign(stride * static_cast<std::size_t>(image.height), 0);
  const std::size_t bits_stride = image.bits_stride();
  for (std::int32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* bits = image.bits.data() + bits_stride * static_cast<std::size_t>(y);
    std::uint8_t* row = out.owned.data() + stride * static_cast<std::size_t>(y);
    for (std::int32_t x = 0; x < image.width; ++x) {
      // Shifts pixel x up to the top bit of its byte, the leftmost pixel being the highest bit.
      const bool black = ((bits[x / 8] << (x % 8)) & 0x80) != 0;
      set_gray4(row, x, black ? 0 : gray_max);
    }
  }
  out.view = {out.owned.data(), image.width, image.height, static_cast<std::ptrdiff_t>(stride),
              abic::pixel_format::gray4};
}

status bilevel_from_gray(const source_image& image, bool quantize, coding_raster& out) {
  return image.narrow_samples() ? bilevel_from_samples(image, image.samples8.data(), quantize, out)
                                : bilevel_from_samples(image, image.samples.data(), quantize, out);
}

status gray4_from_gray(const source_image& image, bool quantize, coding_raster& out) {
  return image.narrow_samples() ? gray4_from_samples(image, image.samples8.data(), quantize, out)
                                : gray4_from_samples(image, image.samples.data(), quantize, out);
}

}  // namespace

status make_coding_raster(const source_image& image, coding_choice choice, coding_raster& out) {
  out.owned.clear();
  if (image.bilevel && !choice.gray) {
    // The view borrows the image's own bits, so the image has to outlive it unchanged.
    out.view = {image.bits.data(), image.width, image.height,
                static_cast<std::ptrdiff_t>(image.bits_stride()), abic::pixel_format::bilevel};
    return status::ok();
  }
  // Two levels always fit the gray scale, so this path cannot fail and quantize has no effect on
  // it.
  if (image.bilevel) {
    gray4_from_bilevel(image, out);
    return status::ok();
  }
  return choice.gray ? gray4_from_gray(image, choice.quantize, out)
                     : bilevel_from_gray(image, choice.quantize, out);
}

}  // namespace abic_tool
