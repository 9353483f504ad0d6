// fltLoad: the kernel loads an ABIC file.
//
// The file is the bare stream, so everything but the pixels comes from the
// kernel's bitmap_info.  The load gives the bitmap its palette, reads the
// whole file in one read, decodes it in one call and hands the decoded rows
// to the kernel's row callback, top row first, through one row buffer.
//
// The kernel's description is checked against the bitmap the codec will
// decode before anything is opened: the rows are copied out of the decoded
// bitmap bytes_per_line bytes at a time, so a bytes_per_line other than the
// decoded stride, or a bits per pixel whose bitmap the codec does not make,
// would read past its end.  The load reads the description once and works
// with the values it checked from then on: the bitmap_info is the kernel's,
// and the palette calls and the row callback may change it while the load
// runs.

#include <cstring>

#include "abic/abic.h"
#include "abic/abic_filter.h"
#include "codec/global_block.h"
#include "filter/codec_results.h"
#include "filter/filter_row_stride.h"
#include "filter/kernel_interface.h"
#include "filter/kernel_owners.h"

namespace abic {
namespace {

// Decoded value 0 shows white and value 1 black.
constexpr palette_entry bilevel_palette[2] = {{255, 255, 255, 0}, {0, 0, 0, 0}};

bool is_abic_format(std::int32_t format_code) {
  return format_code == file_format_abic || format_code == file_format_abic_alternate;
}

// The kernel's description of the bitmap, read once.
struct load_geometry {
  std::int32_t width;
  std::int32_t height;
  std::int32_t bits_per_pixel;
  std::int32_t bytes_per_line;
};

load_geometry load_geometry_read(const bitmap_info& info) {
  return {info.width, info.height, info.bits_per_pixel, info.bytes_per_line};
}

// The palette, once set, stays set for the kernel's bitmap whatever happens
// afterwards.  The kernel keeps it; of the bitmap_info the filter writes
// colour_count alone.
[[nodiscard]] std::int32_t set_palette(bitmap_info* bitmap, const load_geometry& geometry) {
  if (geometry.bits_per_pixel == 1) {
    bitmap->colour_count = 2;
    return kernel_set_palette(bitmap, bilevel_palette, 2);
  }
  bitmap->colour_count = 16;
  return kernel_fill_palette(bitmap);
}

// Reads the open file from its first byte to its end and decodes it into
// *bitmap.  The file's bytes live only until the decode entry has returned.
// The result is 1, a failure code of ours, or the decode entry's.
[[nodiscard]] std::int32_t read_whole_file(const load_geometry& geometry,
                                           const kernel_file_owner& file,
                                           global_block_owner* bitmap) {
  const std::int32_t length = kernel_seek_file(file.handle(), 0, kernel_seek_from_end);
  // A failed seek to the end gives -1 rather than a length; no block can be
  // sized by it.
  if (length < 0) return ABIC_FILTER_SEEK_FAILED;
  (void)kernel_seek_file(file.handle(), 0, kernel_seek_from_start);

  const kernel_block_owner bytes = kernel_block_acquire(length);
  if (bytes == nullptr) return ABIC_FILTER_NO_MEMORY;
  if (kernel_read_file(file.handle(), bytes.get(), length) != length) {
    return ABIC_FILTER_SHORT_READ;
  }

  std::uint8_t* decoded = nullptr;
  const std::int32_t result =
      Vx_DecodeABIC(bytes.get(), length, &decoded, filter_align, geometry.width, geometry.height,
                    geometry.bits_per_pixel == 1 ? 1 : 0);
  bitmap->reset(decoded);
  return result;
}

// Hands each row of the decoded bitmap to the callback, stopping at the first
// row it does not accept.
[[nodiscard]] std::int32_t deliver_rows(const load_request& request, const load_geometry& geometry,
                                        const std::uint8_t* bitmap, std::uint8_t* row_buffer) {
  bitmap_info* info = request.bitmap_info;
  const auto row_bytes = static_cast<std::size_t>(geometry.bytes_per_line);
  const std::int32_t height = geometry.height;
  for (std::int32_t row = 0; row < height; ++row) {
    if (row_bytes > 0) {
      std::memcpy(row_buffer, bitmap + static_cast<std::size_t>(row) * row_bytes, row_bytes);
    }
    std::int32_t flags = row_flags_always;
    if (row == 0) flags |= row_flag_first;
    if (row == height - 1) flags |= row_flag_last;
    const std::int32_t accepted = request.row_callback(request.file_info, info, row_buffer, flags,
                                                       row, 1, request.callback_data);
    if (accepted != ABIC_FILTER_OK) return accepted;
  }
  return ABIC_FILTER_OK;
}

[[nodiscard]] std::int32_t load_file(load_request* request) {
  if (!is_abic_format(request->file_info->format_code)) return ABIC_FILTER_UNKNOWN_FORMAT;
  if (request->file_name == nullptr) return ABIC_FILTER_NO_FILE_NAME;
  bitmap_info* info = request->bitmap_info;
  const load_geometry geometry = load_geometry_read(*info);
  if (geometry.bits_per_pixel != 1 && geometry.bits_per_pixel != 4) {
    return ABIC_FILTER_UNSUPPORTED_BITS_PER_PIXEL;
  }
  const std::int64_t stride = filter_row_stride(geometry.width, geometry.bits_per_pixel);
  if (stride < 0 || geometry.bytes_per_line != stride) return ABIC_FILTER_GEOMETRY_MISMATCH;

  // Released in the reverse order: the row buffer, the bitmap, the file.
  kernel_file_owner file;
  global_block_owner bitmap;
  kernel_block_owner row_buffer;

  if (!file.open(request->file_name, kernel_open_read_only, kernel_permit_reading)) {
    return ABIC_FILTER_OPEN_FOR_READING_FAILED;
  }
  row_buffer = kernel_block_acquire(geometry.bytes_per_line);
  if (row_buffer == nullptr) return ABIC_FILTER_NO_MEMORY;
  const std::int32_t palette = set_palette(info, geometry);
  if (palette != ABIC_FILTER_OK) return palette;
  const std::int32_t decoded = read_whole_file(geometry, file, &bitmap);
  if (decoded != ABIC_FILTER_OK) return decoded;
  return deliver_rows(*request, geometry, bitmap.get(), row_buffer.get());
}

}  // namespace
}  // namespace abic

extern "C" ABIC_API std::int32_t ABIC_CALL fltLoad(load_request* request) {
  return abic::load_file(request);
}
