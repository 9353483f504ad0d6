// fltLoad and fltSave through the recording test kernel, with the kernel's
// records crafted from the input: the bitmap_info (width, height, bits per
// pixel, bytes_per_line exact, off by one or raw), the file's bytes, the
// row_info that begin_rows hands a save, its rows and row state, and the
// kernel's faults (open, seek, short read or write, palette, kernel_alloc,
// begin_rows, get_row, a callback that stops).
//
// Whatever the records say, each entry must give one of its documented
// results and leave every file closed, every kernel block freed, every
// begin_rows ended once, and no global block or heap scratch behind.  A
// refused request must not have touched the kernel.  A load that succeeds
// delivers exactly the decode entry's rows; a save that succeeds writes a
// stream that decodes to the rows it asked for; a save that fails before
// its write writes nothing.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "abic/abic.h"
#include "abic/abic_filter.h"
#include "common/allocation_seam.h"
#include "filter/kernel_interface.h"
#include "fuzz_image.h"
#if !defined(_WIN32)
#include "platform/global_memory/global_memory_stats.h"
#endif
#include "support/test_kernel.h"

namespace {

using abic_fuzz::fuzz_input;
using abic_fuzz::fuzz_require;
using abic_test::kernel;

// The filter's rows are 4-byte aligned: row_stride(bits per row, 4), or -1
// for a negative width.
std::int64_t filter_stride(std::int32_t width, std::int32_t bits_per_pixel) {
  if (width < 0) return -1;
  const std::int64_t bits = (bits_per_pixel == 1 ? 1 : 4) * std::int64_t{width};
  return (bits + 31) / 32 * 4;
}

// Small sizes mostly; raw 32-bit ones when `raw`.
std::int32_t take_size(fuzz_input& in, bool raw) { return raw ? in.take_i32() : in.take_u8() % 80; }

std::int32_t take_bits_per_pixel(fuzz_input& in) {
  const std::uint8_t b = in.take_u8();
  const std::int32_t choices[] = {1, 4, 1, 4, 1, 4, 0, 8};
  return b < 0xF8 ? choices[b % 8] : in.take_i32();
}

// The stride, one byte off, or anything.
std::int32_t take_bytes_per_line(fuzz_input& in, std::int64_t stride) {
  const std::uint8_t b = in.take_u8();
  if (b < 0xE0 || stride < 0 || stride > INT32_MAX - 1) {
    return b < 0xE0 && stride >= 0 && stride <= INT32_MAX ? static_cast<std::int32_t>(stride)
                                                          : in.take_i32();
  }
  return static_cast<std::int32_t>(b < 0xF0 ? stride + 1 : b < 0xF8 ? stride - 1 : in.take_i32());
}

// Whether a request the filter accepts would make one run large.
bool too_large(std::int32_t width, std::int32_t height, std::int32_t bits_per_pixel) {
  if (width < 0 || height < 0) return false;
  const std::int64_t lines = (bits_per_pixel == 1 ? 1 : 4) * std::int64_t{height};
  return lines > abic_fuzz::max_coded_pels / std::max(width, 1);
}

// Global blocks still allocated: the portable global memory counts them;
// on Windows the system's calls do not, and LeakSanitizer has to do.
std::int64_t outstanding_global_blocks() {
#if defined(_WIN32)
  return 0;
#else
  return abic::global_memory_outstanding_blocks();
#endif
}

void expect_nothing_left(std::int64_t blocks_before) {
  fuzz_require(kernel().unreleased().empty(), "the kernel holds what the filter did not release");
  fuzz_require(outstanding_global_blocks() == blocks_before, "a global block leaked");
  fuzz_require(abic::heap_scratch_outstanding() == 0, "a heap scratch leaked");
}

void fuzz_load(fuzz_input& in) {
  const std::uint8_t faults = in.take_u8();
  const std::int32_t bits = take_bits_per_pixel(in);
  const bool raw = (faults & 1) != 0;
  const std::int32_t width = take_size(in, raw);
  const std::int32_t height = take_size(in, raw);
  const std::int32_t bytes_per_line = take_bytes_per_line(in, filter_stride(width, bits));
  const std::uint8_t stop_row = in.take_u8();
  // An accepted request gets a row buffer of bytes_per_line from the kernel.
  if (bytes_per_line == filter_stride(width, bits) &&
      (too_large(width, height, bits) || bytes_per_line > abic_fuzz::max_raster_bytes)) {
    return;
  }

  abic_test::reset_kernel();
  abic_test::test_kernel& k = kernel();
  k.files["page"].assign(in.rest(), in.rest() + in.rest_size());
  k.refuse_open = (faults & 2) != 0;
  k.read_shortfall = (faults & 4) != 0 ? 1 : 0;
  if ((faults & 8) != 0) {
    k.report_seek_end = true;
    k.seek_end_result = (faults & 0x80) != 0 ? -1 : -300;
  }
  k.palette_result = (faults & 0x10) != 0 ? -6 : 1;
  k.fail_alloc_at = (faults & 0x20) != 0 ? 1 + stop_row % 2 : 0;
  k.stop_at_row = (faults & 0x40) != 0 ? stop_row % 8 : -1;
  k.stop_result = 0;

  file_info file{};
  file.format_code = (faults & 0xC0) == 0xC0 ? 187 : (faults & 0x80) != 0 ? 186 : 185;
  bitmap_info info{};
  info.width = width;
  info.height = height;
  info.bits_per_pixel = bits;
  info.bytes_per_line = bytes_per_line;
  load_request request{};
  request.file_name = "page";
  request.bitmap_info = &info;
  request.row_callback = &abic_test::test_row_callback;
  request.callback_data = 7;
  request.file_info = &file;

  const std::int64_t blocks_before = outstanding_global_blocks();
  const std::int32_t result = fltLoad(&request);
  expect_nothing_left(blocks_before);

  const bool refused = result == ABIC_FILTER_UNKNOWN_FORMAT ||
                       result == ABIC_FILTER_UNSUPPORTED_BITS_PER_PIXEL ||
                       result == ABIC_FILTER_GEOMETRY_MISMATCH;
  if (refused) {
    fuzz_require(k.calls.empty(), "a refused load must not call the kernel");
    return;
  }
  const bool stopped = k.stop_at_row >= 0 && k.stop_at_row < height;
  fuzz_require(result == ABIC_FILTER_OK || result == ABIC_FILTER_NO_MEMORY ||
                   result == ABIC_FILTER_SEEK_FAILED || result == ABIC_FILTER_SHORT_READ ||
                   result == ABIC_FILTER_OPEN_FOR_READING_FAILED || result == -6 ||
                   result == ABIC_RESULT_INVALID_ARGUMENT || (stopped && result == 0),
               "the load gave a result it does not document");
  if (result != ABIC_FILTER_OK && result != 0) {
    fuzz_require(k.delivered.empty(), "a failed load delivered rows");
    return;
  }

  // The rows delivered are the decode entry's rows of the whole file.
  std::uint8_t* bitmap = nullptr;
  const std::vector<std::uint8_t>& bytes = k.files["page"];
  fuzz_require(
      Vx_DecodeABIC(bytes.empty() ? nullptr : bytes.data(), static_cast<std::int32_t>(bytes.size()),
                    &bitmap, 4, width, height, bits == 1) == ABIC_RESULT_OK,
      "a loaded file must decode");
  const std::size_t expected_rows = stopped ? static_cast<std::size_t>(k.stop_at_row) + 1
                                            : static_cast<std::size_t>(std::max(height, 0));
  fuzz_require(k.delivered.size() == expected_rows, "the load must deliver every row once");
  for (std::size_t y = 0; y < k.delivered.size(); ++y) {
    const abic_test::delivered_row& row = k.delivered[y];
    const std::int32_t flags = 3 | (y == 0 ? 4 : 0) | (y + 1 == std::size_t(height) ? 8 : 0);
    fuzz_require(
        row.row_index == static_cast<std::int32_t>(y) && row.flags == flags &&
            row.bytes.size() == static_cast<std::size_t>(bytes_per_line) &&
            (row.bytes.empty() ||
             std::memcmp(row.bytes.data(), bitmap + y * row.bytes.size(), row.bytes.size()) == 0),
        "a delivered row must be the decoded row");
  }
  abic_fuzz::release_block(bitmap);
}

void fuzz_save(fuzz_input& in) {
  const std::uint8_t faults = in.take_u8();
  const std::int32_t bits = take_bits_per_pixel(in);
  const bool raw = (faults & 1) != 0;
  const std::int32_t height = take_size(in, raw);
  const std::uint8_t shape = in.take_u8();
  // The rows' own description, as begin_rows hands it out.
  const std::int32_t rows_width = take_size(in, raw);
  // Mostly the bitmap's height; else one more or one less (wrapping).
  const std::int32_t rows_height =
      shape < 0xF0 ? height
                   : static_cast<std::int32_t>(static_cast<std::uint32_t>(height) +
                                               ((shape & 1) != 0 ? 1u : 0xFFFFFFFFu));
  const std::int32_t rows_bytes_per_line = take_bytes_per_line(in, filter_stride(rows_width, bits));
  const std::uint8_t zero_brightness = in.take_u8();
  const std::uint8_t fail_row = in.take_u8();
  // What the filter must accept, by its documentation.
  const bool fits = rows_height == height && height >= 0 && rows_width >= 0 &&
                    rows_bytes_per_line == filter_stride(rows_width, bits) &&
                    std::int64_t{height} * rows_bytes_per_line <= INT32_MAX;
  if (fits && (too_large(rows_width, height, bits) ||
               std::int64_t{height} * rows_bytes_per_line > abic_fuzz::max_raster_bytes)) {
    return;
  }
  // begin_rows hands out a row buffer of bytes_per_line before the filter
  // can judge it; the test kernel really allocates it.
  if (rows_bytes_per_line > abic_fuzz::max_raster_bytes) return;

  abic_test::reset_kernel();
  abic_test::test_kernel& k = kernel();
  k.refuse_open = (faults & 2) != 0;
  k.fail_seek_to_start = (faults & 4) != 0;
  k.write_shortfall = (faults & 8) != 0 ? 1 : 0;
  k.begin_rows_result = (faults & 0x10) != 0 ? -2 : 1;
  k.fail_get_row_at = (faults & 0x20) != 0 ? 1 + fail_row % 8 : 0;
  k.zero_brightness = zero_brightness;
  k.row_info.width = rows_width;
  k.row_info.height = rows_height;
  k.row_info.bytes_per_line = rows_bytes_per_line;
  // Rows only where the filter may ask for them; any other get_row is a
  // fault the kernel notes.
  if (fits && (bits == 1 || bits == 4)) {
    const auto row_bytes = static_cast<std::size_t>(rows_bytes_per_line);
    for (std::int32_t y = 0; y < height; ++y) {
      std::vector<std::uint8_t> row(row_bytes);
      for (std::size_t i = 0; i < row_bytes && in.rest_size() > 0; ++i) {
        row[i] = in.rest()[(static_cast<std::size_t>(y) * row_bytes + i) % in.rest_size()];
      }
      k.rows.push_back(std::move(row));
    }
  }

  bitmap_info info{};
  info.height = height;
  info.row_order = (faults & 0x40) != 0 ? bitmap_row_order_reversed : 0;
  save_request request{};
  request.file_name = "page";
  request.bitmap_info = &info;
  request.bits_per_pixel = bits;
  request.row_param_1 = 11;
  request.begin_rows = &abic_test::test_begin_rows;
  request.end_rows = &abic_test::test_end_rows;
  request.get_row = &abic_test::test_get_row;

  const std::int64_t blocks_before = outstanding_global_blocks();
  const std::int32_t result = fltSave(&request);
  expect_nothing_left(blocks_before);

  if (result == ABIC_FILTER_UNSUPPORTED_BITS_PER_PIXEL) {
    fuzz_require(k.calls.empty(), "a refused save must not call the kernel");
    return;
  }
  fuzz_require(result == ABIC_FILTER_OK || result == ABIC_FILTER_NO_MEMORY ||
                   result == ABIC_FILTER_SEEK_FAILED || result == ABIC_FILTER_SHORT_WRITE ||
                   result == ABIC_FILTER_OPEN_FOR_WRITING_FAILED ||
                   result == ABIC_FILTER_GEOMETRY_MISMATCH || result == -2 || result == -3 ||
                   result == ABIC_RESULT_CAPACITY_EXCEEDED,
               "the save gave a result it does not document");
  fuzz_require(result == ABIC_FILTER_GEOMETRY_MISMATCH || result == -2 || fits,
               "rows that do not fit the bitmap must be refused");
  if (result != ABIC_FILTER_OK && result != ABIC_FILTER_SHORT_WRITE) {
    fuzz_require(k.bytes_written == 0, "a failed save wrote to the file");
    return;
  }
  if (result != ABIC_FILTER_OK) return;

  // The file decodes to the rows in the order asked, 1-bit rows inverted
  // when the row state said so.
  std::uint8_t* bitmap = nullptr;
  const std::vector<std::uint8_t>& bytes = k.files["page"];
  fuzz_require(Vx_DecodeABIC(bytes.data(), static_cast<std::int32_t>(bytes.size()), &bitmap, 4,
                             rows_width, height, bits == 1) == ABIC_RESULT_OK,
               "a saved file must decode");
  const abic_fuzz::fuzz_image one_row = abic_fuzz::describe_image(4, rows_width, 1, bits == 1);
  const bool inverted = bits == 1 && zero_brightness < 127;
  for (std::int32_t n = 0; n < height; ++n) {
    const std::int32_t asked = info.row_order == bitmap_row_order_reversed ? height - 1 - n : n;
    std::vector<std::uint8_t> row = k.rows[static_cast<std::size_t>(asked)];
    if (inverted) {
      for (std::uint8_t& b : row) b = static_cast<std::uint8_t>(~b);
    }
    fuzz_require(
        abic_fuzz::same_pixels(one_row, row.data(), 0, bitmap + n * one_row.bitmap_stride, 0),
        "the saved stream must give back the rows asked for");
  }
  abic_fuzz::release_block(bitmap);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input in(data, size);
  if ((in.take_u8() & 1) == 0) {
    fuzz_load(in);
  } else {
    fuzz_save(in);
  }
  return 0;
}
