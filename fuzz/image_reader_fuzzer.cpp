// The abic tool's image readers on any bytes: PBM and PGM above all (the
// reader and its header parsing are our own), PNG and TIFF through libpng
// and libtiff, and the content sniffing that picks among them.  The first
// input byte picks the reader (and a TIFF page); the rest is the file.
//
// Any input must give an image or a failure with a message, never a crash
// or an allocation beyond what the limits allow.  An image must be
// consistent: its size within the limits, its bits or samples exactly as
// many as it has pixels, bi-level padding 0, samples within maxval.  A
// bi-level image, and a gray one of maxval 15, written back as PBM or PGM
// by the tool's writer must read back the same, and turned upright as
// its Orientation says it must stay consistent.
//
// With ABIC_FUZZ_ALLOCATION_RATIO=R (allocation_bound.h) the readers run
// with the tool's own pixel limit, and the peak heap of a read may exceed R
// times the input only by four times the image it gave (a vector grown by
// doubling holds its old and new blocks for a moment): a file that claims
// a large image it does not hold must fail before costing its claim.  Fax
// codes are the one exception to any ratio: a blank row takes a bit, and
// libtiff gives white rows (with a warning) for a strip whose data ends
// early, so a CCITT page may cost its own size before it fails.

#include <algorithm>
#include <cstdint>
#include <span>

#include "abic/abic.hpp"
#include "allocation_bound.h"
#include "fuzz_image.h"
#include "image_format.h"
#include "orientation.h"
#include "png_reader.h"
#include "pnm_reader.h"
#include "pnm_writer.h"
#include "tiff_memory_file.h"
#include "tiff_reader.h"

namespace {

using abic_fuzz::fuzz_require;
using abic_tool::source_image;

// Small enough for one run to stay quick, large enough for real headers;
// under the allocation bound, the tool's own limit.
std::uint64_t max_pixels() {
  static const std::uint64_t limit = abic_fuzz::allocation_bound::ratio() != 0
                                         ? abic_tool::read_limits{}.max_pixels
                                         : std::uint64_t{1} << 20;
  return limit;
}

std::uint64_t image_bytes(const source_image& image) {
  return image.bits.capacity() + image.samples8.capacity() + 2 * image.samples.capacity();
}

void check_image(const source_image& image) {
  fuzz_require(image.width > 0 && image.height > 0 && image.pixel_count() <= max_pixels(),
               "an image has pixels, within the limits");
  if (image.bilevel) {
    fuzz_require(image.bits.size() == image.bits_stride() * image.rows() && image.samples.empty() &&
                     image.samples8.empty(),
                 "bi-level rows of (width + 7) / 8 bytes");
    const unsigned tail = static_cast<unsigned>(image.width % 8);
    for (std::size_t y = 0; tail != 0 && y < image.rows(); ++y) {
      const std::uint8_t last = image.bits[(y + 1) * image.bits_stride() - 1];
      fuzz_require((last & (0xFFu >> tail)) == 0, "bi-level padding bits are 0");
    }
    return;
  }
  fuzz_require(image.sample_count() == image.pixel_count() && image.maxval >= 1 &&
                   image.maxval <= 65535 && image.bits.empty() &&
                   (image.narrow_samples() ? image.samples.empty() : image.samples8.empty()),
               "one gray sample per pixel, 8 bits up to maxval 255, maxval 1 to 65535");
  for (std::size_t i = 0; i < image.sample_count(); ++i) {
    fuzz_require(image.sample(i) <= image.maxval, "samples within maxval");
  }
}

// Written as PBM or PGM and read back, the image must not change.
void check_pnm_round_trip(const source_image& image) {
  std::vector<std::uint8_t> gray4;
  abic::bitmap_view view{image.bits.data(), image.width, image.height,
                         static_cast<std::ptrdiff_t>(image.bits_stride()),
                         abic::pixel_format::bilevel};
  if (!image.bilevel) {
    if (image.maxval != 15) return;
    const std::size_t stride = (static_cast<std::size_t>(image.width) + 1) / 2;
    gray4.assign(stride * image.rows(), 0);
    for (std::size_t i = 0; i < image.sample_count(); ++i) {
      const std::size_t y = i / static_cast<std::size_t>(image.width);
      const std::size_t x = i % static_cast<std::size_t>(image.width);
      const auto v = static_cast<std::uint8_t>(image.sample(i));
      gray4[y * stride + x / 2] |= static_cast<std::uint8_t>(x % 2 == 0 ? v << 4 : v);
    }
    view = {gray4.data(), image.width, image.height, static_cast<std::ptrdiff_t>(stride),
            abic::pixel_format::gray4};
  }
  abic_tool::memory_output out;
  fuzz_require(abic_tool::write_pnm(view, out).is_ok(), "writing to memory cannot fail");
  const abic_tool::image_result again = abic_tool::read_pnm(out.bytes, {max_pixels()});
  fuzz_require(again.image.has_value(), "our own PBM or PGM must read");
  fuzz_require(again.image->width == image.width && again.image->height == image.height &&
                   again.image->bilevel == image.bilevel && again.image->bits == image.bits &&
                   again.image->samples == image.samples && again.image->samples8 == image.samples8,
               "an image written and read back must not change");
}

// What the CCITT pages of a TIFF may cost before failing: the largest
// page's rows, three times over for the growth of their vector.
std::uint64_t fax_allowance(std::span<const std::uint8_t> bytes) {
  if (abic_tool::detect_image_format(bytes) != abic_tool::image_format::tiff) return 0;
  abic_tool::tiff_memory_file file =
      abic_tool::tiff_memory_file::for_reading(bytes, std::uint64_t{16} << 20);
  TIFF* tiff = file.handle();
  std::uint64_t allowance = 0;
  for (int page = 0; tiff != nullptr && page < 4; ++page) {
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    if (compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTRLEW ||
        compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4) {
      const std::uint64_t stride = (std::uint64_t{width} + 7) / 8;
      allowance = std::max(allowance, 3 * stride * height);
    }
    if (TIFFReadDirectory(tiff) != 1) break;
  }
  return allowance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  abic_fuzz::fuzz_input in(data, size);
  const std::uint8_t which = in.take_u8();
  const std::span<const std::uint8_t> bytes(in.rest(), in.rest_size());
  const abic_tool::read_limits limits{max_pixels()};
  const std::uint64_t fax = abic_fuzz::allocation_bound::ratio() != 0 ? fax_allowance(bytes) : 0;
  const abic_fuzz::allocation_bound bound(bytes.size());
  abic_tool::image_result read;
  bool pnm = false;
  switch (which % 8) {
    case 4:
      read = abic_tool::read_png(bytes, limits);
      break;
    case 5:
      read = abic_tool::read_tiff(bytes, limits, 1 + (which >> 4) % 3).result;
      break;
    case 6:
    case 7: {
      std::int32_t page_count = 0;
      read = abic_tool::read_image(bytes, limits, 1, page_count);
      pnm = abic_tool::detect_image_format(bytes) == abic_tool::image_format::pnm;
      break;
    }
    default:
      read = abic_tool::read_pnm(bytes, limits);
      pnm = true;
  }
  if (!read.image.has_value()) {
    fuzz_require(!read.outcome.is_ok() && !read.outcome.message().empty(), "a failure says why");
    bound.check(fax, "a refused file");
    return 0;
  }
  bound.check(fax + 4 * image_bytes(*read.image), "a file read");
  fuzz_require(read.outcome.is_ok(), "an image comes with success");
  check_image(*read.image);
  if (pnm) check_pnm_round_trip(*read.image);
  // A TIFF's Orientation turns the image; turned, it must still be sound,
  // its sides swapped for the quarter turns.
  source_image turned = *read.image;
  const bool swaps = turned.orientation >= 5 && turned.orientation <= 8;
  abic_tool::apply_orientation(turned);
  check_image(turned);
  fuzz_require(turned.width == (swaps ? read.image->height : read.image->width) &&
                   turned.pixel_count() == read.image->pixel_count(),
               "turning keeps the pixels, swapping the sides for a quarter turn");
  return 0;
}
