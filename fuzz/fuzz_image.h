// The image a fuzz input describes, with an independent 64-bit account of
// what the codec entries must accept, and the few pixel helpers the targets
// share.
#ifndef ABIC_FUZZ_FUZZ_IMAGE_H
#define ABIC_FUZZ_FUZZ_IMAGE_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "abic/abic.h"
#include "fuzz_input.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace abic_fuzz {

// Ends the run as a crash, so libFuzzer keeps the input and the replay
// driver fails.
inline void fuzz_require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

struct fuzz_image {
  std::int32_t align = 1;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool bilevel = true;
  bool accepted = false;  // the entries must accept these values
  // Valid when accepted:
  std::int64_t lines = 0;          // lines of the coded raster
  std::int64_t line_stride = 0;    // row_stride(width, align)
  std::int64_t raster_bytes = 0;   // the decode block, the encode capacity
  std::int64_t bitmap_stride = 0;  // row_stride(bits per row, align)
  std::int64_t bitmap_bytes = 0;
};

// row_stride in 64 bits, or -1 where the entries' 32-bit formula
// align * ((bits + 8 * align - 1) / (8 * align)) would overflow.
inline std::int64_t checked_stride(std::int64_t bits, std::int64_t align) {
  const std::int64_t top = bits + 8 * align - 1;
  if (top > INT32_MAX) return -1;
  return align * (top / (8 * align));
}

// What the entries' contract says about these values, worked out apart from
// the library: refused when align < 1, a size is negative, or a stride, a
// line count or a block size does not fit in 32 bits.
inline fuzz_image describe_image(std::int32_t align, std::int32_t width, std::int32_t height,
                                 bool bilevel) {
  fuzz_image image;
  image.align = align;
  image.width = width;
  image.height = height;
  image.bilevel = bilevel;
  if (align < 1 || width < 0 || height < 0) return image;
  const std::int64_t per_row = bilevel ? 1 : 4;
  image.lines = per_row * height;
  image.line_stride = checked_stride(width, align);
  image.bitmap_stride = checked_stride(per_row * width, align);
  if (image.lines > INT32_MAX || image.line_stride < 0 || image.bitmap_stride < 0) return image;
  image.raster_bytes = image.line_stride * image.lines;
  image.bitmap_bytes = image.bitmap_stride * height;
  image.accepted = image.raster_bytes <= INT32_MAX && image.bitmap_bytes <= INT32_MAX;
  return image;
}

// Limits that keep one run small: coded pels and bytes of the raster block.
constexpr std::int64_t max_coded_pels = std::int64_t{1} << 13;
constexpr std::int64_t max_raster_bytes = std::int64_t{1} << 20;

// Takes an image from the input.  The first byte picks the mode (bit 0:
// bi-level) and how the sizes are read:
//   bit 1 clear  small sizes, shrunk to the limits above: every input runs;
//   bit 1 set    raw 32-bit align, width and height, which may lie outside
//                the data model; an accepted image beyond the limits is
//                skipped (false).
// Bit 2 widens the small widths from 0..71 to 0..1029.
inline bool take_image(fuzz_input& in, fuzz_image* image) {
  const std::uint8_t mode = in.take_u8();
  const bool bilevel = (mode & 1) != 0;
  if ((mode & 2) != 0) {
    const std::int32_t align = in.take_i32();
    const std::int32_t width = in.take_i32();
    const std::int32_t height = in.take_i32();
    *image = describe_image(align, width, height, bilevel);
    return !image->accepted || (image->lines * image->width <= max_coded_pels &&
                                image->raster_bytes <= max_raster_bytes);
  }
  // Aligns 1..16 mostly, powers of two up to 2^15 for the last 16 values.
  const std::uint8_t a = in.take_u8();
  const std::int32_t align = a < 0xF0 ? 1 + (a & 0x0F) : std::int32_t{1} << (a & 0x0F);
  const std::int32_t width = (mode & 4) != 0 ? in.take_u16() % 1030 : in.take_u8() % 72;
  std::int32_t height = in.take_u8();
  const fuzz_image full = describe_image(align, width, height, bilevel);
  const std::int64_t per_row = bilevel ? 1 : 4;
  if (width > 0 && full.lines * width > max_coded_pels) {
    height = static_cast<std::int32_t>(max_coded_pels / (per_row * width));
  }
  if (full.line_stride > 0 && per_row * height * full.line_stride > max_raster_bytes) {
    height = static_cast<std::int32_t>(max_raster_bytes / (per_row * full.line_stride));
  }
  *image = describe_image(align, width, height, bilevel);
  return true;
}

// Whether a row-by-row check of the image stays small: rows of width 0 cost
// nothing to code but a call each, and the raw sizes allow 2^31 - 1 of them.
inline bool has_few_rows(const fuzz_image& image) {
  return image.width > 0 || image.height <= 4096;
}

// Whether the C++ API can code the image in little memory.  Its coders hold
// a few lines of the width even when there are no lines at all, and the raw
// sizes allow widths of 2^31 - 1 with height 0.
inline bool has_narrow_rows(const fuzz_image& image) {
  return image.width <= (std::int32_t{1} << 20);
}

// Pixel x of a row: 1 bit, or the 4-bit nibble.
inline int pixel_of(const std::uint8_t* row, std::int32_t x, bool bilevel) {
  if (bilevel) return (row[x >> 3] >> (7 - (x & 7))) & 1;
  return (x & 1) == 0 ? row[x >> 1] >> 4 : row[x >> 1] & 0x0F;
}

// Whether two bitmaps of `image`'s size (strides may differ) hold the same
// pixels; row padding is ignored.
inline bool same_pixels(const fuzz_image& image, const std::uint8_t* a, std::int64_t a_stride,
                        const std::uint8_t* b, std::int64_t b_stride) {
  // Width 0: rows without pixels, however many (the limits leave height free).
  if (image.width == 0) return true;
  for (std::int32_t y = 0; y < image.height; ++y) {
    for (std::int32_t x = 0; x < image.width; ++x) {
      if (pixel_of(a + y * a_stride, x, image.bilevel) !=
          pixel_of(b + y * b_stride, x, image.bilevel)) {
        return false;
      }
    }
  }
  return true;
}

// Releases a block an entry handed over, as every caller must.
inline void release_block(std::uint8_t* address) {
  if (address == nullptr) return;
  GlobalUnlock(GlobalHandle(address));
  fuzz_require(GlobalFree(GlobalHandle(address)) == nullptr, "GlobalFree failed");
}

}  // namespace abic_fuzz

#endif
