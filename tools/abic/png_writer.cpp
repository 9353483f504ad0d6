/*
 * Encodes rows as a grayscale PNG through libpng and passes the bytes on to a byte_output as they
 * are produced. write_png sets up the libpng structs and a shared state record; encode_png then
 * writes the header and pulls and writes one row at a time. libpng errors and failed writes jump
 * back to encode_png's setjmp, while a failed row makes it return normally. Either way the reason
 * is left in the state record, where write_png picks it up.
 */
#include "png_writer.h"

#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <new>
#include <vector>

namespace abic_tool {
namespace {

// As in png_reader.cpp: what has a destructor lives here, outside the frame
// that calls setjmp.
struct png_write_state {
  byte_output* out = nullptr;
  status write_failure = status::ok();
  char error[160] = "PNG encoding failed";
  png_structp png = nullptr;
  png_infop info = nullptr;

  ~png_write_state() {
    if (png != nullptr) png_destroy_write_struct(&png, &info);
  }
};

// libpng requires that its error handler never return, hence the jump. A long message is cut to
// fit the buffer.
[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
  auto* state = static_cast<png_write_state*>(png_get_error_ptr(png));
  std::snprintf(state->error, sizeof state->error, "PNG encoding failed: %s", message);
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// Returns before any jump, so the status it holds is destroyed normally.
bool deliver(png_write_state& state, const std::uint8_t* data, std::size_t size) noexcept {
  // Exceptions are caught here because the caller is libpng's C code, which they must not unwind
  // through.
  try {
    status written = state.out->write(data, size);
    if (written.is_ok()) return true;
    state.write_failure = std::move(written);
  } catch (const std::bad_alloc&) {
    state.write_failure = status::failure("out of memory");
  }
  return false;
}

void write_to_output(png_structp png, png_bytep data, std::size_t size) {
  auto* state = static_cast<png_write_state*>(png_get_io_ptr(png));
  if (!deliver(*state, data, size)) png_longjmp(png, 1);
}

void flush_output(png_structp) {}

// Takes the next row, or notes why there is none; never jumps.
const std::uint8_t* take_row(png_write_state& state, image_rows& image) noexcept {
  const std::uint8_t* row = nullptr;
  try {
    status taken = image.next_row(row);
    if (taken.is_ok()) return row;
    state.write_failure = std::move(taken);
  } catch (const std::bad_alloc&) {
    state.write_failure = status::failure("out of memory");
  } catch (const std::exception& e) {
    state.write_failure = status::failure(e.what());
  }
  return nullptr;
}

// pHYs holds whole dots per metre, so the product is rounded: 300 dpi becomes 11811.
png_uint_32 dots_per_metre(std::uint32_t dpi) {
  return static_cast<png_uint_32>(std::lround(dpi * inches_per_metre));
}

bool encode_png(png_write_state& state, image_rows& image, const image_resolution& resolution) {
  png_structp png = state.png;
  png_infop info = state.info;
  if (setjmp(png_jmpbuf(png))) return false;

  const bool bilevel = image.format() == abic::pixel_format::bilevel;
  png_set_write_fn(png, &state, write_to_output, flush_output);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width()),
               static_cast<png_uint_32>(image.height()), bilevel ? 1 : 4, PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (resolution.known()) {
    png_set_pHYs(png, info, dots_per_metre(resolution.x), dots_per_metre(resolution.y),
                 PNG_RESOLUTION_METER);
  }
  png_write_info(png, info);
  // Applies to the rows written from here on, so it must come before the loop.
  if (bilevel) png_set_invert_mono(png);
  // Both modes' rows are PNG's rows already: 1-bit and 4-bit gray packed
  // from the high bits, as the library lays them out.
  for (std::int32_t y = 0; y < image.height(); ++y) {
    const std::uint8_t* src = take_row(state, image);
    if (src == nullptr) return false;
    png_write_row(png, src);
  }
  // This still writes output, so a failed write can jump back from here too.
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

status write_png(image_rows& image, byte_output& out, const image_resolution& resolution) {
  png_write_state state;
  state.out = &out;
  state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, on_png_error, on_png_warning);
  if (state.png != nullptr) state.info = png_create_info_struct(state.png);
  // info is only created once png exists, so this one test covers the failure of either.
  if (state.info == nullptr) return status::failure("out of memory");
  if (encode_png(state, image, resolution)) return status::ok();
  // A failed write or row leaves state.error at its default text, so the recorded status goes
  // first.
  if (!state.write_failure.is_ok()) return std::move(state.write_failure);
  return status::failure(state.error);
}

status write_png(const abic::bitmap_view& image, byte_output& out,
                 const image_resolution& resolution) {
  bitmap_rows rows(image);
  return write_png(rows, out, resolution);
}

}  // namespace abic_tool
