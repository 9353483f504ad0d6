// fltSave: the kernel saves a bitmap as an ABIC file.
//
// The kernel delivers the rows one at a time, already at the file's bits per
// pixel, through the row functions of its request.  The save collects them
// in one heap block in the stream's line order, codes the block in one call
// and writes the stream with one write at the file's first byte.  Nothing is
// written before the encode has succeeded, so a failed save leaves no partial
// stream behind.
//
// The kernel's description of the rows (the row_info that begin_rows gives)
// is checked against the bitmap the codec will read before the file is
// opened: the block is the bitmap's height times bytes_per_line, and the
// encode reads the row_info's height rows of the codec's stride from it.
// The encode's own sizes are checked there too, so that an image the encode
// entry would refuse is refused before any row is fetched or the file is
// touched: a tall, narrow grayscale image codes 4 x height lines of at
// least 4 bytes each, up to four times the row store.

#include <cstring>

#include "abic/abic.h"
#include "abic/abic_filter.h"
#include "codec/codec_geometry.h"
#include "codec/global_block.h"
#include "common/allocation_seam.h"
#include "filter/codec_results.h"
#include "filter/filter_row_stride.h"
#include "filter/kernel_interface.h"
#include "filter/kernel_owners.h"

namespace abic {
namespace {

// The lowest row-state byte of 1-bit rows whose value 0 is the light colour.
// Rows below it give value 0 to the dark colour and are inverted, so that the
// file holds value 0 as white, which is how the load shows it.
constexpr std::uint8_t light_zero_brightness = 127;

// One delivery of rows by the kernel: begun once, ended exactly once.  The
// main path ends it right after the encode, as the kernel expects; every
// other path ends it when the owner goes out of scope.
class row_delivery {
 public:
  explicit row_delivery(save_request* request) : request_(request) {}
  ~row_delivery() { end(); }
  row_delivery(const row_delivery&) = delete;
  row_delivery& operator=(const row_delivery&) = delete;

  // The request's row_param_1 receives what begin_rows leaves in the copy,
  // whatever begin_rows gives.
  [[nodiscard]] std::int32_t begin() {
    row_param_1_ = request_->row_param_1;
    begun_ = true;
    const std::int32_t result = request_->begin_rows(
        request_->bitmap_info, &row_info_, request_->bits_per_pixel, &row_param_1_, &row_buffer_, 1,
        request_->row_param_2, request_->row_param_3, &state_);
    request_->row_param_1 = row_param_1_;
    return result;
  }

  [[nodiscard]] std::int32_t get(std::int32_t row_index) const {
    return request_->get_row(request_->bitmap_info, row_info_, row_buffer_, row_index, 1,
                             request_->row_param_1, request_->row_param_2, request_->row_param_3,
                             state_);
  }

  void end() {
    if (!begun_) return;
    begun_ = false;
    request_->end_rows(request_->bitmap_info, &row_info_, &row_param_1_, &row_buffer_, &state_);
  }

  // Valid between a successful begin() and end().
  const bitmap_info& info() const { return *row_info_; }
  std::uint8_t* buffer() const { return row_buffer_; }
  // Read anew for each row: the kernel may change it from row to row.
  bool asks_inversion() const { return state_->zero_brightness < light_zero_brightness; }

 private:
  save_request* request_;
  bool begun_ = false;
  std::int32_t row_param_1_ = 0;
  bitmap_info* row_info_ = nullptr;
  std::uint8_t* row_buffer_ = nullptr;
  row_state* state_ = nullptr;
};

// The rows fit the codec's bitmap: as many as the bitmap has, each the
// encode's stride, the row store and the encode's coded raster within the
// 32-bit sizes of the codec.
bool rows_fit(const bitmap_info& rows, const bitmap_info& bitmap, std::int32_t bits_per_pixel) {
  codec_geometry geometry;
  return rows.height == bitmap.height &&
         codec_geometry_compute(filter_align, rows.width, rows.height, bits_per_pixel == 1,
                                &geometry) &&
         rows.bytes_per_line == geometry.bitmap_stride;
}

[[nodiscard]] std::int32_t save_file(save_request* request) {
  const std::int32_t bits_per_pixel = request->bits_per_pixel;
  if (bits_per_pixel != 1 && bits_per_pixel != 4) return ABIC_FILTER_UNSUPPORTED_BITS_PER_PIXEL;

  // Released in the reverse order: end_rows, the row store, the file.
  kernel_file_owner file;
  heap_scratch_owner row_store;
  row_delivery rows(request);

  const std::int32_t begun = rows.begin();
  if (begun < 1) return begun;
  const bitmap_info& bitmap = *request->bitmap_info;
  if (!rows_fit(rows.info(), bitmap, bits_per_pixel)) return ABIC_FILTER_GEOMETRY_MISMATCH;
  // Taken now: the row_info is the kernel's and goes with end_rows.
  const std::int32_t width = rows.info().width;
  const std::int32_t height = bitmap.height;
  const auto row_bytes = static_cast<std::size_t>(rows.info().bytes_per_line);

  if (!file.open(request->file_name, kernel_open_read_write_create, kernel_permit_writing)) {
    return ABIC_FILTER_OPEN_FOR_WRITING_FAILED;
  }
  // The first row asked for becomes the stream's first line.
  const bool reversed = bitmap.row_order == bitmap_row_order_reversed;
  const std::int32_t first_row = reversed ? height - 1 : 0;
  const std::int32_t step = reversed ? -1 : 1;

  // Stored files begin at the first byte, whatever options the request
  // carries for an image inside a file.
  if (kernel_seek_file(file.handle(), 0, kernel_seek_from_start) == -1) {
    return ABIC_FILTER_SEEK_FAILED;
  }
  row_store = heap_scratch_acquire(static_cast<std::size_t>(height) * row_bytes);
  if (row_store == nullptr) return ABIC_FILTER_NO_MEMORY;

  std::uint8_t* line = row_store.get();
  for (std::int32_t k = 0, row = first_row; k < height; ++k, row += step) {
    const std::int32_t delivered = rows.get(row);
    if (delivered != ABIC_FILTER_OK) return delivered;
    std::uint8_t* buffer = rows.buffer();
    if (bits_per_pixel == 1 && rows.asks_inversion()) {
      for (std::size_t i = 0; i < row_bytes; ++i) buffer[i] = static_cast<std::uint8_t>(~buffer[i]);
    }
    if (row_bytes > 0) std::memcpy(line, buffer, row_bytes);
    line += row_bytes;
  }

  std::uint8_t* stream_address = nullptr;
  std::int32_t stream_size = 0;
  const std::int32_t encoded =
      Vx_EncodeABIC(row_store.get(), filter_align, width, height, &stream_address, &stream_size,
                    bits_per_pixel == 1 ? 1 : 0);
  const global_block_owner stream(stream_address);
  rows.end();
  row_store.reset();

  std::int32_t result = encoded;
  if (encoded == ABIC_FILTER_OK && stream != nullptr &&
      kernel_write_file(file.handle(), stream.get(), stream_size) != stream_size) {
    result = ABIC_FILTER_SHORT_WRITE;
  }
  return result;  // the stream is released, then the file closed
}

}  // namespace
}  // namespace abic

extern "C" ABIC_API std::int32_t ABIC_CALL fltSave(save_request* request) {
  return abic::save_file(request);
}
