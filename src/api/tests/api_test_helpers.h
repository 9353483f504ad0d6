#ifndef ABIC_API_TESTS_API_TEST_HELPERS_H
#define ABIC_API_TESTS_API_TEST_HELPERS_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "abic/abic.hpp"
#include "support/test_images.h"

namespace abic_test {

using bytes = std::vector<std::uint8_t>;

inline abic::pixel_format format_of(const test_bitmap& bm) {
  return bm.bits_per_pixel == 1 ? abic::pixel_format::bilevel : abic::pixel_format::gray4;
}

inline abic::bitmap_view view_of(const test_bitmap& bm) {
  return {bm.bytes.data(), bm.width, bm.height, bm.stride, format_of(bm)};
}

// The rows of a decoded image, laid out as a test bitmap for comparison.
inline test_bitmap as_test_bitmap(const abic::bitmap& image) {
  test_bitmap bm;
  bm.width = image.width();
  bm.height = image.height();
  bm.stride = static_cast<std::int32_t>(image.stride());
  bm.bits_per_pixel = image.format() == abic::pixel_format::bilevel ? 1 : 4;
  bm.bytes.assign(image.data(), image.data() + image.size_bytes());
  return bm;
}

// A sink that appends to `out`.
inline abic::byte_sink append_to(bytes* out) {
  return [out](const std::uint8_t* data, std::size_t size) {
    out->insert(out->end(), data, data + size);
    return true;
  };
}

// A source that hands out `stream` in pieces of 1 to `most` bytes, so that
// every refill path of the reader runs.
inline abic::byte_source pieces_of(const bytes* stream, std::uint32_t seed, std::size_t most = 7) {
  auto rng = std::make_shared<test_random>(seed);
  auto at = std::make_shared<std::size_t>(0);
  return [stream, rng, at, most](std::uint8_t* buffer, std::size_t capacity) {
    std::size_t n = 1 + rng->next() % most;
    n = std::min({n, capacity, stream->size() - *at});
    if (n > 0) std::memcpy(buffer, stream->data() + *at, n);
    *at += n;
    return n;
  };
}

// Codes `bm` row by row.
inline bytes row_encode(const test_bitmap& bm) {
  bytes stream;
  abic::row_encoder enc(bm.width, bm.height, format_of(bm), append_to(&stream));
  for (std::int32_t y = 0; y < bm.height; ++y) {
    enc.write_row(bm.bytes.data() +
                  static_cast<std::size_t>(y) * static_cast<std::size_t>(bm.stride));
  }
  enc.finish();
  EXPECT_EQ(enc.bytes_written(), static_cast<std::int64_t>(stream.size()));
  return stream;
}

struct row_decoded {
  test_bitmap image;
  abic::decode_report report;
};

// Decodes row by row into a bitmap of minimal stride, from a source handing
// out pieces (from_memory false) or from the stream in memory.
inline row_decoded row_decode(const bytes& stream, std::int32_t width, std::int32_t height,
                              abic::pixel_format format, bool from_memory, std::uint32_t seed = 1) {
  const std::int32_t stride = abic::row_stride(width, format);
  row_decoded out;
  out.image.width = width;
  out.image.height = height;
  out.image.stride = stride;
  out.image.bits_per_pixel = format == abic::pixel_format::bilevel ? 1 : 4;
  out.image.bytes.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), 0xEE);
  auto dec = from_memory ? std::make_unique<abic::row_decoder>(
                               width, height, format, std::span<const std::uint8_t>(stream))
                         : std::make_unique<abic::row_decoder>(width, height, format,
                                                               pieces_of(&stream, seed));
  for (std::int32_t y = 0; y < height; ++y) {
    dec->read_row(out.image.bytes.data() +
                  static_cast<std::size_t>(y) * static_cast<std::size_t>(stride));
  }
  EXPECT_EQ(dec->rows_read(), height);
  out.report = dec->report();
  return out;
}

}  // namespace abic_test

#endif
