#include "png_reader.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gray_from_colour.h"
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
  std::vector<std::uint8_t> rows;  // decoded rows before conversion to samples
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

// Deflate expands at most 1032 times, so a file too short to hold its raster
// at that rate is certainly truncated: refuse it before allocating for the
// size its header claims.
bool can_hold(const png_read_state& state, std::uint64_t raw_bytes) {
  return raw_bytes / 1032 <= state.bytes.size();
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
  const std::size_t rows_held = passes > 1 ? height : 1;
  std::uint8_t* bits = nullptr;
  std::uint8_t* rows = nullptr;
  if (image.bilevel) {
    image.bits.resize(image.bits_stride() * height);
    bits = image.bits.data();
  } else {
    image.samples.resize(static_cast<std::size_t>(width) * height);
    state.rows.resize(row_bytes * rows_held);
    rows = state.rows.data();
  }
  // Interlaced images need the whole raster for their seven passes.
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      std::uint8_t* row = bits != nullptr ? bits + image.bits_stride() * y
                                          : rows + (passes > 1 ? row_bytes * y : 0);
      png_read_row(png, row, nullptr);
      if (bits != nullptr || pass + 1 < passes) continue;
      // The last pass (or the only one) has finished this row: convert it.
      std::uint16_t* out = image.samples.data() + static_cast<std::size_t>(width) * y;
      const std::size_t step = static_cast<std::size_t>(channels) * (out_depth == 16 ? 2 : 1);
      const std::uint32_t max = out_depth == 16 ? 65535 : 255;
      for (png_uint_32 x = 0; x < width; ++x) {
        const std::uint8_t* p = row + step * x;
        std::uint32_t gray = p[0];
        std::uint32_t alpha = max;
        if (out_depth == 16) {
          gray = (gray << 8) | p[1];
          if (channels == 2) alpha = (std::uint32_t{p[2]} << 8) | p[3];
        } else if (channels == 2) {
          alpha = p[1];
        }
        if (alpha != max) {
          set_error(state,
                    colour_refusal(colour_fault::transparent, "PNG", "", "pngtopnm -mix").c_str());
          return false;
        }
        out[x] = static_cast<std::uint16_t>(gray);
      }
    }
  }
  if (image.bilevel) {
    image.description = "PNG (1-bit gray)";
    const unsigned tail = width % 8;
    if (tail != 0) {
      const auto keep = static_cast<std::uint8_t>(0xFFu << (8 - tail));
      for (std::size_t i = image.bits_stride() - 1; i < image.bits.size(); i += image.bits_stride())
        image.bits[i] &= keep;
    }
  } else {
    if (png_get_rgb_to_gray_status(png) != 0) {
      set_error(
          state,
          colour_refusal(colour_fault::colour, "PNG", "pngtopnm FILE | ppmtopgm", "").c_str());
      return false;
    }
    image.maxval = out_depth == 16 ? 65535 : 255;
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
