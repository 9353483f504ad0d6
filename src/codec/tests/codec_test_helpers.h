/*
 * Runs the exported encode and decode entries for the tests and hands back plain values. Each
 * wrapper expects a null output pointer when the entry fails; on success it records the block's
 * size and takes its bytes into a vector.
 */
#ifndef ABIC_CODEC_TESTS_CODEC_TEST_HELPERS_H
#define ABIC_CODEC_TESTS_CODEC_TEST_HELPERS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "abic/abic.h"
#include "common/row_stride.h"
#include "support/global_blocks.h"
#include "support/test_images.h"

namespace abic_test {

inline std::int32_t bitmap_stride(std::int32_t width, std::int32_t align, bool bilevel) {
  // The width goes in as bits: 9 pixels count as 9 when bilevel, 36 at 4 bits each.
  return abic::layout::row_stride(bilevel ? width : 4 * width, align);
}

struct encoded {
  std::int32_t result = 0;
  std::vector<std::uint8_t> stream;
  std::size_t block_size = 0;
};

inline encoded encode_entry(const test_bitmap& bm, std::int32_t align) {
  encoded e;
  std::uint8_t* stream = reinterpret_cast<std::uint8_t*>(&e);  // must be overwritten
  std::int32_t size = -7;
  e.result = Vx_EncodeABIC(bm.bytes.data(), align, bm.width, bm.height, &stream, &size,
                           bm.bits_per_pixel == 1 ? 1 : 0);
  if (e.result == ABIC_RESULT_OK) {
    e.block_size = global_block_size(stream);
    e.stream = take_global_block(stream, static_cast<std::size_t>(size));
  } else {
    // A non-null start makes this check meaningful: null here can only have been written by the
    // entry.
    EXPECT_EQ(stream, nullptr);
  }
  return e;
}

struct decoded {
  std::int32_t result = 0;
  test_bitmap bitmap;
  std::size_t block_size = 0;
};

inline decoded decode_entry(const std::vector<std::uint8_t>& stream, std::int32_t width,
                            std::int32_t height, std::int32_t align, bool bilevel) {
  decoded d;
  std::uint8_t* bitmap = reinterpret_cast<std::uint8_t*>(&d);
  d.result = Vx_DecodeABIC(stream.data(), static_cast<std::int32_t>(stream.size()), &bitmap, align,
                           width, height, bilevel ? 1 : 0);
  // On failure the caller gets the result code with an empty bitmap and block_size 0.
  if (d.result != ABIC_RESULT_OK) {
    EXPECT_EQ(bitmap, nullptr);
    return d;
  }
  d.bitmap.width = width;
  d.bitmap.height = height;
  d.bitmap.bits_per_pixel = bilevel ? 1 : 4;
  d.bitmap.stride = bitmap_stride(width, align, bilevel);
  d.block_size = global_block_size(bitmap);
  // The decode entry reports no length, so it is computed here, widened before multiplying to
  // avoid 32-bit overflow.
  d.bitmap.bytes = take_global_block(
      bitmap, static_cast<std::size_t>(d.bitmap.stride) * static_cast<std::size_t>(height));
  return d;
}

}  // namespace abic_test

#endif
