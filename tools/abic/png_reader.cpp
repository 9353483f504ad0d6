#include "png_reader.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "gray_from_colour.h"
#include "lazy_pages.h"
#include "size_limit.h"

namespace abic_tool {
namespace {

// libpng reports errors by longjmp.  Everything with a destructor lives in
// this record, owned by read_png's frame; decode_png, the only function
// that calls setjmp, holds nothing but plain pointers and numbers, so a jump
// back skips no destructor and leaves no local of consequence indeterminate.
struct png_read_state {
  std::span<const std::uint8_t> bytes;
  std::size_t position = 0;
  read_limits limits;
  source_image image;
  // Decoded rows before conversion: one row, or for an interlaced image the
  // whole raster.
  lazy_pages rows;
  char error[160] = "damaged PNG data";
  png_structp png = nullptr;
  png_infop info = nullptr;

  ~png_read_state() {
    if (png != nullptr) png_destroy_read_struct(&png, &info, nullptr);
  }
};

void set_error(png_read_state& state, const char* message) {
  std::snprintf(state.error, sizeof state.error, "%s", message);
}

[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
  auto* state = static_cast<png_read_state*>(png_get_error_ptr(png));
  std::snprintf(state->error, sizeof state->error, "bad PNG data: %s", message);
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {
  // Warnings are about things libpng recovered from: not the user's problem.
}

void read_from_memory(png_structp png, png_bytep out, std::size_t size) {
  auto* state = static_cast<png_read_state*>(png_get_io_ptr(png));
  if (size > state->bytes.size() - state->position) {
    std::snprintf(state->error, sizeof state->error, "PNG data is truncated");
    png_longjmp(png, 1);
  }
  std::memcpy(out, state->bytes.data() + state->position, size);
  state->position += size;
}

std::uint32_t big_endian_32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

// The bytes the file's IDAT chunks hold, the only data the raster comes
// from: ancillary chunks can make a file large without making its image
// any more real.  A chunk cut short counts with what is there.
std::uint64_t idat_bytes(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t signature = 8;
  constexpr std::size_t frame = 12;  // length, type, CRC
  std::uint64_t total = 0;
  std::size_t at = signature;
  while (at <= bytes.size() && bytes.size() - at >= 8) {
    const std::uint32_t length = big_endian_32(bytes.data() + at);
    const std::uint64_t data_left = bytes.size() - at - 8;
    if (std::memcmp(bytes.data() + at + 4, "IDAT", 4) == 0) {
      total += std::min<std::uint64_t>(length, data_left);
    }
    if (std::uint64_t{length} + 4 > data_left) break;
    at += frame + length;
  }
  return total;
}

// Deflate expands at most 1032 times, so IDAT chunks too short to hold the
// raster at that rate are certainly truncated: refuse the file before
// allocating for the size its header claims.
bool can_hold(const png_read_state& state, std::uint64_t raw_bytes) {
  return raw_bytes / 1032 <= idat_bytes(state.bytes);
}

// Room for the first rows, grown like any vector as more arrive; bounded by
// the file's size so that a file whose data ends early costs little.
void reserve_rows(png_read_state& state) {
  source_image& image = state.image;
  const std::size_t first = std::min<std::size_t>(
      std::size_t{64} << 20, 16 * state.bytes.size() + (std::size_t{64} << 10));
  if (image.bilevel) {
    image.bits.reserve(std::min(image.bits_stride() * image.rows(), first));
  } else if (image.narrow_samples()) {
    image.samples8.reserve(std::min(image.pixel_count(), first));
  } else {
    image.samples.reserve(std::min(image.pixel_count(), first / 2));
  }
}

void append_bilevel_row(source_image& image, const std::uint8_t* row) {
  const std::size_t stride = image.bits_stride();
  image.bits.insert(image.bits.end(), row, row + stride);
  const unsigned tail = static_cast<unsigned>(image.width % 8);
  if (tail != 0) image.bits.back() &= static_cast<std::uint8_t>(0xFFu << (8 - tail));
}

// Gray (and gray with alpha) of 8 or 16 bits; false for a transparent pixel.
bool append_gray_row(source_image& image, const std::uint8_t* row, int channels, int depth) {
  const std::size_t step = static_cast<std::size_t>(channels) * (depth == 16 ? 2 : 1);
  const std::uint32_t max = depth == 16 ? 65535 : 255;
  for (std::int32_t x = 0; x < image.width; ++x) {
    const std::uint8_t* p = row + step * static_cast<std::size_t>(x);
    std::uint32_t gray = p[0];
    std::uint32_t alpha = max;
    if (depth == 16) {
      gray = (gray << 8) | p[1];
      if (channels == 2) alpha = (std::uint32_t{p[2]} << 8) | p[3];
    } else if (channels == 2) {
      alpha = p[1];
    }
    if (alpha != max) return false;
    if (depth == 16) {
      image.samples.push_back(static_cast<std::uint16_t>(gray));
    } else {
      image.samples8.push_back(static_cast<std::uint8_t>(gray));
    }
  }
  return true;
}

bool decode_png(png_read_state& state) {
  png_structp png = state.png;
  png_infop info = state.info;
  if (setjmp(png_jmpbuf(png))) return false;

  png_set_read_fn(png, &state, read_from_memory);
  // Our own pixel limit below is the one that counts.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_read_info(png, info);

  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int depth = 0;
  int colour_type = 0;
  int interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colour_type, &interlace, nullptr, nullptr);
  png_uint_32 x_per_metre = 0;
  png_uint_32 y_per_metre = 0;
  int unit = PNG_RESOLUTION_UNKNOWN;
  if (png_get_pHYs(png, info, &x_per_metre, &y_per_metre, &unit) != 0 &&
      unit == PNG_RESOLUTION_METER) {
    state.image.resolution =
        resolution_per_inch(x_per_metre / inches_per_metre, y_per_metre / inches_per_metre);
  }
  if (static_cast<std::uint64_t>(width) * height > state.limits.max_pixels) {
    set_error(state, ("PNG image of " + std::to_string(width) + "x" + std::to_string(height) +
                      " pixels" + larger_than_accepted(state.limits))
                         .c_str());
    return false;
  }
  const std::uint64_t raw_row = png_get_rowbytes(png, info);
  if (!can_hold(state, raw_row * height)) {
    set_error(state, "PNG data is truncated");
    return false;
  }
  source_image& image = state.image;
  image.width = static_cast<std::int32_t>(width);
  image.height = static_cast<std::int32_t>(height);

  const bool has_transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  image.bilevel = colour_type == PNG_COLOR_TYPE_GRAY && depth == 1 && !has_transparency;
  if (image.bilevel) {
    png_set_invert_mono(png);  // PNG's 0 is black, ours is 1
  } else {
    png_set_expand(png);  // palette to RGB, gray below 8 bits to 8, tRNS to alpha
    if ((colour_type & PNG_COLOR_MASK_COLOR) != 0) {
      // Kept exact for gray pixels; any other pixel sets the status checked below.
      png_set_rgb_to_gray(png, PNG_ERROR_ACTION_NONE, -1, -1);
    }
  }
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);

  const std::size_t row_bytes = png_get_rowbytes(png, info);
  const int channels = png_get_channels(png, info);
  const int out_depth = png_get_bit_depth(png, info);
  image.maxval = image.bilevel ? 1 : out_depth == 16 ? 65535 : 255;
  // Interlaced images need the whole raster for their seven passes.
  const std::size_t rows_held = passes > 1 ? height : 1;
  // In 64 bits: gray with alpha at 16 bits is 4 bytes a pixel, which for
  // the largest accepted image passes what a 32-bit size_t holds.
  const std::uint64_t held_bytes = std::uint64_t{row_bytes} * rows_held;
  if (held_bytes > std::numeric_limits<std::size_t>::max() / 2 ||
      !state.rows.allocate(static_cast<std::size_t>(held_bytes))) {
    set_error(state, "out of memory");
    return false;
  }
  reserve_rows(state);
  std::uint8_t* rows = state.rows.data();
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      std::uint8_t* row = rows + (passes > 1 ? row_bytes * y : 0);
      png_read_row(png, row, nullptr);
      if (pass + 1 < passes) continue;
      // The last pass (or the only one) has finished this row: keep it.
      if (image.bilevel) {
        append_bilevel_row(image, row);
      } else if (!append_gray_row(image, row, channels, out_depth)) {
        set_error(state,
                  colour_refusal(colour_fault::transparent, "PNG", "", "pngtopnm -mix").c_str());
        return false;
      }
    }
  }
  if (image.bilevel) {
    image.description = "PNG (1-bit gray)";
  } else {
    if (png_get_rgb_to_gray_status(png) != 0) {
      set_error(
          state,
          colour_refusal(colour_fault::colour, "PNG", "pngtopnm FILE | ppmtopgm", "").c_str());
      return false;
    }
    image.description = "PNG (" + std::to_string(depth) + "-bit " +
                        (colour_type == PNG_COLOR_TYPE_PALETTE ? "palette" : "gray") + ")";
  }
  return true;
}

}  // namespace

image_result read_png(std::span<const std::uint8_t> bytes, const read_limits& limits) {
  png_read_state state;
  state.bytes = bytes;
  state.limits = limits;
  state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, on_png_error, on_png_warning);
  if (state.png != nullptr) state.info = png_create_info_struct(state.png);
  if (state.info == nullptr) return image_result::failure("out of memory");
  if (!decode_png(state)) return image_result::failure(state.error);
  return {std::move(state.image), status::ok()};
}

}  // namespace abic_tool
