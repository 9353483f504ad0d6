// Vx_EncodeABIC: a bitmap in memory to an ABIC stream in global memory.
//
// The stream block is allocated once at the full capacity, the raw size of
// the coded raster, and never resized: the stream is written into it
// without reallocation and handed over at that size.  A bi-level image is
// coded straight from the caller's rows; a grayscale image is first split
// into its four Gray-code planes in a heap scratch.

#include "abic/abic.h"
#include "codec/codec_geometry.h"
#include "codec/codec_status.h"
#include "codec/global_block.h"
#include "codec/gray_planes.h"
#include "common/allocation_seam.h"
#include "raster/raster_encoder.h"

namespace abic {
namespace {

// Codes every line of the raster through one record, the two lines above each
// as its context, and flushes.  Stops early once the writer is full: the run
// has failed and the rest could only be thrown away.
void encode_raster(raster_encoder* enc, const std::uint8_t* raster, const codec_geometry& g) {
  const auto stride = static_cast<std::size_t>(g.line_stride);
  const std::uint8_t* prev = nullptr;
  const std::uint8_t* prev2 = nullptr;
  // Lines of width 0 code nothing: skipping them keeps the cost of an empty
  // image of any height (up to 2^31 - 1 lines) from growing with its height.
  const std::int32_t lines = g.line_stride > 0 ? g.lines : 0;
  for (std::int32_t i = 0; i < lines && !enc->out.overflowed; ++i) {
    const std::uint8_t* cur = raster + static_cast<std::size_t>(i) * stride;
    (void)raster_encode_line(enc, cur, prev, prev2);
    prev2 = prev;
    prev = cur;
  }
  if (!enc->out.overflowed) arith_encoder_flush(&enc->coder);
}

codec_status encode_abic(const std::uint8_t* bitmap, std::int32_t align, std::int32_t width,
                         std::int32_t height, std::uint8_t** stream, std::int32_t* stream_size,
                         bool bilevel) {
  codec_geometry geometry;
  if (!codec_geometry_compute(align, width, height, bilevel, &geometry) ||
      (bitmap == nullptr && geometry.bitmap_bytes > 0)) {
    return codec_status::invalid_argument;
  }
  const std::int32_t capacity = geometry.raster_bytes;
  *stream_size = capacity;

  // A zero-byte block cannot be locked; it leaves a null buffer of capacity
  // 0, and the run below then fails as any stream too big for its block does.
  global_block_owner block;
  if (global_block_alloc(false, static_cast<std::size_t>(capacity), &block) !=
      global_block_status::ok) {
    return codec_status::no_memory;
  }

  const std::uint8_t* raster = bitmap;
  heap_scratch_owner planes;
  if (!bilevel) {
    planes = heap_scratch_acquire(static_cast<std::size_t>(capacity));
    if (planes == nullptr) return codec_status::no_memory;
    // Width 0 leaves the planes empty; splitting would only walk the rows.
    if (width > 0) gray_planes_split(bitmap, planes.get(), align, width, height);
    raster = planes.get();
  }

  raster_encoder enc;
  raster_encoder_init(&enc, block.get(), capacity, width);
  encode_raster(&enc, raster, geometry);
  if (enc.out.overflowed) return codec_status::capacity_exceeded;

  *stream_size = enc.out.length;
  *stream = block.release();
  return codec_status::ok;
}

}  // namespace
}  // namespace abic

extern "C" ABIC_API std::int32_t ABIC_CALL Vx_EncodeABIC(const std::uint8_t* bitmap,
                                                         std::int32_t align, std::int32_t width,
                                                         std::int32_t height, std::uint8_t** stream,
                                                         std::int32_t* stream_size,
                                                         std::int32_t bilevel) {
  // Whichever of the two a caller did pass says "nothing handed over", so a
  // caller that tests *stream alone never takes a stale address for a stream.
  if (stream != nullptr) *stream = nullptr;
  if (stream_size != nullptr) *stream_size = 0;
  if (stream == nullptr || stream_size == nullptr) return ABIC_RESULT_INVALID_ARGUMENT;
  return abic::codec_result(
      abic::encode_abic(bitmap, align, width, height, stream, stream_size, bilevel != 0));
}
