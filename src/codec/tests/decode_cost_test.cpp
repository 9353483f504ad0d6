// What a decode costs, whatever stream it is given.  The stream bytes never
// drive an allocation or a loop bound: the only allocations are the blocks
// the entry states (sized from width, height, align and mode), and the work
// is one decision per pel, each taking at most 12 stream bits (the smallest
// LPS interval, 1, needs 12 doublings to reach 0x1000 again), so a decode
// reads at most about 12/7 bytes per pel (a stuffed byte carries 7 bits)
// even when it runs past the stream's end.  Timings are measured in
// bench/decode_cost, not here.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec_test_helpers.h"
#include "common/row_stride.h"
#include "raster/raster_decoder.h"
#include "support/child_process.h"
#include "support/failing_allocator.h"

namespace abic_test {
namespace {

struct hostile_stream {
  const char* what;
  std::vector<std::uint8_t> bytes;
};

std::vector<hostile_stream> hostile_streams() {
  std::vector<hostile_stream> streams = {
      {"empty", {}},
      {"zeros", std::vector<std::uint8_t>(4096, 0x00)},
      {"0xFF run (every byte stuffed)", std::vector<std::uint8_t>(4096, 0xFF)},
      {"0xFF 0x7F", {}},
      {"0xFF 0x80 (carry after every 0xFF)", {}},
      {"random", {}},
  };
  test_random rng(77);
  for (int i = 0; i < 4096; ++i) {
    streams[3].bytes.push_back(i % 2 == 0 ? 0xFF : 0x7F);
    streams[4].bytes.push_back(i % 2 == 0 ? 0xFF : 0x80);
    streams[5].bytes.push_back(static_cast<std::uint8_t>(rng.next()));
  }
  const test_bitmap bm = make_bitmap(300, 40, 40, 1, pattern::structured, 5);
  streams.push_back({"a real stream", encode_entry(bm, 1).stream});
  return streams;
}

TEST(DecodeCost, StreamBytesReadAreBoundedByThePels) {
  const std::int32_t widths[] = {1, 2, 3, 9, 64, 300};
  const std::int32_t lines = 40;
  for (const hostile_stream& s : hostile_streams()) {
    for (std::int32_t width : widths) {
      const std::int32_t stride = abic::layout::row_stride(width, 1);
      std::vector<std::uint8_t> raster(static_cast<std::size_t>(stride * lines), 0);
      abic::raster_decoder dec;
      (void)capture_stdout([&] {
        abic::raster_decoder_init(&dec, s.bytes.data(), static_cast<std::int32_t>(s.bytes.size()),
                                  width);
        const std::uint8_t* prev = nullptr;
        for (std::int32_t y = 0; y < lines; ++y) {
          std::uint8_t* cur = raster.data() + y * stride;
          abic::raster_decode_line(&dec, cur, prev);
          prev = cur;
        }
      });
      const std::int64_t pels = std::int64_t{width} * lines;
      const std::int64_t fetched = dec.in.pos + dec.in.bytes_past_end;
      // 12 bits to start, at most 12 per decision; every byte fetched but
      // the last gave at least 7 of them.
      EXPECT_LE(7 * (fetched - 1), 12 + 12 * pels) << s.what << ", width " << width;
      EXPECT_EQ(dec.lines_decoded, lines);
    }
  }
}

TEST(DecodeCost, AllocationsAreTheStatedBlocksWhateverTheStream) {
  using request = failing_allocator::request;
  constexpr auto global = abic::allocation_kind::global_block;
  constexpr auto heap = abic::allocation_kind::heap_scratch;
  struct geometry {
    std::int32_t width, height, align;
  };
  for (const hostile_stream& s : hostile_streams()) {
    for (const geometry g : {geometry{300, 40, 1}, geometry{9, 2, 4}, geometry{77, 5, 8}}) {
      for (bool bilevel : {true, false}) {
        const auto line_bytes = static_cast<std::size_t>(abic::layout::row_stride(g.width, g.align));
        const std::size_t raster =
            line_bytes * static_cast<std::size_t>(g.height * (bilevel ? 1 : 4));
        const std::size_t gray =
            static_cast<std::size_t>(abic::layout::row_stride(4 * g.width, g.align) * g.height);
        // Grayscale: the planes in a scratch, then the 4-bit block.
        const std::vector<request> stated =
            bilevel ? std::vector<request>{{global, raster, false}}
                    : std::vector<request>{{heap, raster, false}, {global, gray, false}};
        failing_allocator counter;
        decoded d;
        (void)capture_stdout(
            [&] { d = decode_entry(s.bytes, g.width, g.height, g.align, bilevel); });
        ASSERT_EQ(d.result, ABIC_RESULT_OK) << s.what;
        EXPECT_EQ(counter.requests(), stated) << s.what << ", " << g.width << "x" << g.height;
        EXPECT_EQ(d.block_size, bilevel ? raster : gray) << s.what;
      }
    }
  }
}

}  // namespace
}  // namespace abic_test
