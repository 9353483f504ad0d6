// Vx_DecodeABIC: an ABIC stream in memory to a bitmap in global memory.
//
// A bi-level image is its coded raster, decoded straight into the global
// block the caller receives, allocated at the raster's size and zeroed (the
// raster decoder only sets bits).  A grayscale image's raster holds its four
// Gray-code planes: they are decoded into a heap scratch and folded into
// 4-bit pixels straight into a global block of the bitmap's size, so the
// caller never receives a block larger than its bitmap and the pixels are
// neither copied nor moved by a resize.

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
  if (bilevel || geometry.bitmap_bytes == 0) {
    // An empty grayscale image has nothing to fold; it keeps its empty block.
    if (global_block_alloc(true, static_cast<std::size_t>(geometry.raster_bytes), &block) !=
        global_block_status::ok) {
      return codec_status::no_memory;
    }
    std::memset(block.get(), 0, static_cast<std::size_t>(geometry.raster_bytes));
    (void)raster_decode(stream, stream_size, block.get(), align, width, geometry.lines);
  } else {
    const auto plane_bytes = static_cast<std::size_t>(geometry.raster_bytes);
    heap_scratch_owner planes = heap_scratch_acquire(plane_bytes);
    if (planes == nullptr) return codec_status::no_memory;
    std::memset(planes.get(), 0, plane_bytes);
    (void)raster_decode(stream, stream_size, planes.get(), align, width, geometry.lines);
    const auto gray_bytes = static_cast<std::size_t>(geometry.bitmap_bytes);
    if (global_block_alloc(true, gray_bytes, &block) != global_block_status::ok) {
      return codec_status::no_memory;
    }
    // The fold leaves the bytes after each row's last pixel byte unwritten;
    // clearing the block first hands them over as 0.
    std::memset(block.get(), 0, gray_bytes);
    gray_planes_join(planes.get(), block.get(), align, width, height);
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
