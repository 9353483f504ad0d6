// Vx_DecodeABIC: an ABIC stream in memory to a bitmap in global memory.
//
// One global block serves the whole call.  It is allocated at the size of
// the coded raster and zeroed (the raster decoder only sets bits).  A
// bi-level image is that raster.  A grayscale image's raster holds its four
// Gray-code planes; they are folded into 4-bit pixels in a heap scratch, the
// block is shrunk to the 4-bit bitmap's size (never larger than the planes)
// and the pixels are copied back, so the caller never receives a block larger
// than its bitmap.

#include <cstring>

#include "abic/abic.h"
#include "codec/codec_geometry.h"
#include "codec/codec_status.h"
#include "codec/global_block.h"
#include "codec/gray_planes.h"
#include "common/allocation_seam.h"
#include "raster/raster_decoder.h"

namespace abic {
namespace {

codec_status decode_abic(const std::uint8_t* stream, std::int32_t stream_size,
                         std::uint8_t** bitmap, std::int32_t align, std::int32_t width,
                         std::int32_t height, bool bilevel) {
  codec_geometry geometry;
  if (stream_size < 0 || (stream == nullptr && stream_size > 0) ||
      !codec_geometry_compute(align, width, height, bilevel, &geometry)) {
    return codec_status::invalid_argument;
  }

  global_block_owner block;
  if (global_block_alloc(true, static_cast<std::size_t>(geometry.raster_bytes), &block) !=
      global_block_status::ok) {
    return codec_status::no_memory;
  }
  std::memset(block.get(), 0, static_cast<std::size_t>(geometry.raster_bytes));
  (void)raster_decode(stream, stream_size, block.get(), align, width, geometry.lines);

  // An empty grayscale image has nothing to fold; it keeps its empty block.
  if (!bilevel && geometry.bitmap_bytes > 0) {
    const auto gray_bytes = static_cast<std::size_t>(geometry.bitmap_bytes);
    heap_scratch_owner scratch = heap_scratch_acquire(gray_bytes);
    if (scratch == nullptr) return codec_status::no_memory;
    // The fold leaves the bytes after each row's last pixel byte unwritten;
    // clearing the scratch first hands them over as 0, not as stale heap.
    std::memset(scratch.get(), 0, gray_bytes);
    gray_planes_join(block.get(), scratch.get(), align, width, height);
    if (global_block_shrink(&block, gray_bytes) != global_block_status::ok) {
      return codec_status::no_memory;
    }
    std::memcpy(block.get(), scratch.get(), gray_bytes);
  }
  *bitmap = block.release();
  return codec_status::ok;
}

}  // namespace
}  // namespace abic

extern "C" ABIC_API std::int32_t ABIC_CALL Vx_DecodeABIC(const std::uint8_t* stream,
                                                         std::int32_t stream_size,
                                                         std::uint8_t** bitmap, std::int32_t align,
                                                         std::int32_t width, std::int32_t height,
                                                         std::int32_t bilevel) {
  if (bitmap == nullptr) return ABIC_RESULT_INVALID_ARGUMENT;
  *bitmap = nullptr;
  return abic::codec_result(
      abic::decode_abic(stream, stream_size, bitmap, align, width, height, bilevel != 0));
}
