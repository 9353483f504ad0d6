// The codec entries' contract: results, what the output pointers hold, and
// that nothing stays allocated on any failure path.

#include <gtest/gtest.h>

#include <limits>

#include "codec_test_helpers.h"
#include "support/child_process.h"
#include "support/failing_allocator.h"

namespace abic_test {
namespace {

// Calls the encode and decode entries with refused, overflowing, empty, truncated and
// allocation-starved input, and checks the result code together with what the output pointers hold
// afterwards. Output variables usually start at a non-null address or a non-zero size, so that a
// later null or zero proves the entry wrote it. Leak checks take the count of outstanding global
// blocks before the calls and compare it afterwards, so a block handed over on success has to be
// released before the comparison.
constexpr std::int32_t int32_max = std::numeric_limits<std::int32_t>::max();

// One row of arguments both entries must refuse, filled by position, so the order of the fields
// has to match the table.
struct geometry_case {
  const char* what;
  std::int32_t align, width, height;
  // The mode decides which sizes overflow, because grayscale codes 4 x height lines: 100000 x
  // 100000 needs 12500 x 400000 = 5000000000 bytes, which wraps in 32 bits to the plausible
  // 705032704.
  bool bilevel;
};

// Values outside the data model, each refused before any allocation.
const geometry_case refused[] = {
    {"align 0", 0, 8, 8, true},
    {"align -1", -1, 8, 8, true},
    {"align 2^28 overflows 8 x align", 1 << 28, 8, 1, true},
    {"align 2^29", 1 << 29, 8, 1, true},
    {"width -1", 4, -1, 8, true},
    {"height -1", 4, 8, -1, false},
    {"width 2^29 x 32 rows: 2^31 bytes", 4, 1 << 29, 32, true},
    {"width 2^31 - 1 overflows the stride formula", 4, int32_max, 1, true},
    {"gray width 2^29: 4 x width overflows", 4, 1 << 29, 1, false},
    {"height 2^29 of 4-byte rows", 4, 1, 1 << 29, true},
    {"gray height 2^29: 4 x height lines overflow", 1, 8, 1 << 29, false},
    {"gray 100000 x 100000: the 32-bit size wraps positive", 4, 100000, 100000, false},
    {"gray 65536 x 65536: 2^31 bytes of planes", 4, 65536, 65536, false},
};

TEST(CodecEntry, RefusesValuesOutsideTheDataModelBeforeAllocating) {
  for (const geometry_case& c : refused) {
    // A fresh counter per case, alive before the first entry call, so that its totals cover
    // exactly this case's encode and decode.
    failing_allocator counter;
    // Far smaller than most of the geometries claim, so the refusal has to come from the arguments
    // and not from reading pixels. Decode gets the true length, 16, which leaves the geometry as
    // the reason for refusing.
    std::vector<std::uint8_t> dummy(16, 0);
    std::uint8_t* out = dummy.data();
    std::int32_t size = 123;
    EXPECT_EQ(Vx_EncodeABIC(dummy.data(), c.align, c.width, c.height, &out, &size, c.bilevel),
              ABIC_RESULT_INVALID_ARGUMENT)
        << c.what;
    EXPECT_EQ(out, nullptr) << c.what;
    EXPECT_EQ(size, 0) << c.what;
    // Encode has just nulled the pointer; without a new non-null value the check after decode
    // would pass even if decode never wrote it.
    out = dummy.data();
    EXPECT_EQ(Vx_DecodeABIC(dummy.data(), 16, &out, c.align, c.width, c.height, c.bilevel),
              ABIC_RESULT_INVALID_ARGUMENT)
        << c.what;
    EXPECT_EQ(out, nullptr) << c.what;
    EXPECT_EQ(counter.calls(), 0) << c.what << ": allocated before refusing";
    EXPECT_EQ(counter.bytes_requested(), 0u) << c.what;
  }
}

// The geometry stays at 8 x 1, align 4, bi-level throughout, so each refusal comes from the
// pointer or the stream size.
TEST(CodecEntry, RefusesMissingPointersAndNegativeStreamSizes) {
  std::uint8_t byte = 0;
  std::uint8_t* out = &byte;
  std::int32_t size = 0;
  EXPECT_EQ(Vx_DecodeABIC(&byte, 1, nullptr, 4, 8, 1, 1), ABIC_RESULT_INVALID_ARGUMENT);
  EXPECT_EQ(Vx_DecodeABIC(&byte, -1, &out, 4, 8, 1, 1), ABIC_RESULT_INVALID_ARGUMENT);
  EXPECT_EQ(out, nullptr);
  out = &byte;
  EXPECT_EQ(Vx_DecodeABIC(nullptr, 5, &out, 4, 8, 1, 1), ABIC_RESULT_INVALID_ARGUMENT);
  // A non-zero start shows that the size is cleared even when the stream pointer is the missing
  // argument.
  size = 7;
  EXPECT_EQ(Vx_EncodeABIC(&byte, 4, 8, 1, nullptr, &size, 1), ABIC_RESULT_INVALID_ARGUMENT);
  EXPECT_EQ(size, 0);
  out = &byte;
  EXPECT_EQ(Vx_EncodeABIC(&byte, 4, 8, 1, &out, nullptr, 1), ABIC_RESULT_INVALID_ARGUMENT);
  EXPECT_EQ(out, nullptr) << "a missing stream_size still leaves no stale stream address";
  // A null bitmap is refused here because the image has pixels; EmptyImages passes null with no
  // pixels and gets past this check.
  EXPECT_EQ(Vx_EncodeABIC(nullptr, 4, 8, 1, &out, &size, 1), ABIC_RESULT_INVALID_ARGUMENT);
}

TEST(CodecEntry, StreamLargerThanItsCapacityIsRefusedWholeAndReleased) {
  struct overflow_case {
    const char* what;
    test_bitmap bm;
    // Has to agree with the stride given to make_bitmap: at align 1, 64 pixels take 8 bytes at one
    // bit and 32 bytes at four bits.
    std::int32_t align;
  };
  // Noise does not compress below its raw size. The last case fails even though it is white, since
  // its capacity is 1 byte and a stream takes at least 2.
  const overflow_case cases[] = {
      {"noise", make_bitmap(64, 64, 8, 1, pattern::random, 17), 1},
      {"gray noise", make_bitmap(64, 16, 32, 4, pattern::random, 18), 1},
      {"capacity 1: height 1, width 8, align 1", make_bitmap(8, 1, 1, 1, pattern::white, 0), 1},
  };
  for (const overflow_case& c : cases) {
    const std::int64_t before = outstanding_global_blocks();
    encoded e;
    const std::string said = capture_stderr([&] { e = encode_entry(c.bm, c.align); });
    EXPECT_EQ(e.result, ABIC_RESULT_CAPACITY_EXCEEDED) << c.what;
    // The whole text is compared, so a second message or a changed wording fails too.
    EXPECT_EQ(said, "Buffer full!\n") << c.what;
    EXPECT_EQ(outstanding_global_blocks(), before) << c.what;
  }
}

TEST(CodecEntry, StreamSizeHoldsTheCapacityThenTheLength) {
  const test_bitmap noise = make_bitmap(64, 64, 8, 1, pattern::random, 17);
  std::uint8_t* out = nullptr;
  std::int32_t size = 0;
  (void)capture_stderr([&] {
    EXPECT_EQ(Vx_EncodeABIC(noise.bytes.data(), 1, 64, 64, &out, &size, 1),
              ABIC_RESULT_CAPACITY_EXCEEDED);
  });
  EXPECT_EQ(size, 8 * 64) << "a refused run leaves the capacity";
  const test_bitmap white = make_bitmap(64, 64, 8, 1, pattern::white, 0);
  // Reuses the size variable, which still holds 512 from the refused run, so the bound below also
  // shows that success replaces the capacity with the stream's length.
  ASSERT_EQ(Vx_EncodeABIC(white.bytes.data(), 1, 64, 64, &out, &size, 1), ABIC_RESULT_OK);
  EXPECT_LT(size, 16);
  EXPECT_TRUE(release_global_block(out));
}

TEST(CodecEntry, EmptyImages) {
  for (bool bilevel : {true, false}) {
    // No columns, no rows, and neither: each gives a raster of 0 bytes in both modes.
    for (const std::pair<std::int32_t, std::int32_t>& size_case :
         {std::pair{0, 5}, std::pair{7, 0}, std::pair{0, 0}}) {
      // Plain locals: lambdas cannot capture structured bindings before C++20
      // compilers caught up (clang 14).
      const std::int32_t width = size_case.first;
      const std::int32_t height = size_case.second;
      const std::int64_t before = outstanding_global_blocks();
      // Decoding gives an empty block, released like any other.
      std::uint8_t* bitmap = nullptr;
      const std::uint8_t stream[2] = {0, 0};
      ASSERT_EQ(Vx_DecodeABIC(stream, 2, &bitmap, 4, width, height, bilevel), ABIC_RESULT_OK);
      // The address must be real although the block is empty; global_block_alloc gives ok with a
      // null owner for a zero-byte moveable block, which would fail here.
      EXPECT_NE(bitmap, nullptr);
      EXPECT_TRUE(release_global_block(bitmap));
      // Encoding: a capacity of 0 cannot hold the 2-byte stream.
      std::uint8_t* out = nullptr;
      // Starts at -1 so that the 0 expected below is a capacity that was written, not a leftover.
      std::int32_t size = -1;
      std::int32_t result = 0;
      const std::string said = capture_stderr(
          [&] { result = Vx_EncodeABIC(nullptr, 4, width, height, &out, &size, bilevel); });
      EXPECT_EQ(result, ABIC_RESULT_CAPACITY_EXCEEDED);
      EXPECT_EQ(said, "Buffer full!\n");
      EXPECT_EQ(out, nullptr);
      EXPECT_EQ(size, 0);
      EXPECT_EQ(outstanding_global_blocks(), before) << "the zero-byte handle leaked";
    }
  }
}

// The leak checks of these tests rest on this count, on every platform (on
// Windows the test program counts its own GlobalAlloc and GlobalFree calls).
TEST(CodecEntry, HandedOverBlocksCountUntilTheReceiverReleasesThem) {
  const std::int64_t before = outstanding_global_blocks();
  // A negative count means that blocks are not tracked; stopping here keeps the equal counts below
  // from passing for nothing.
  ASSERT_GE(before, 0) << "blocks are not counted: leak checks would prove nothing";
  const test_bitmap white = make_bitmap(64, 8, 8, 1, pattern::white, 0);
  std::uint8_t* stream = nullptr;
  std::int32_t size = 0;
  ASSERT_EQ(Vx_EncodeABIC(white.bytes.data(), 1, 64, 8, &stream, &size, 1), ABIC_RESULT_OK);
  EXPECT_EQ(outstanding_global_blocks(), before + 1);
  std::uint8_t* bitmap = nullptr;
  ASSERT_EQ(Vx_DecodeABIC(stream, size, &bitmap, 1, 64, 8, 1), ABIC_RESULT_OK);
  EXPECT_EQ(outstanding_global_blocks(), before + 2);
  // The stream goes first while the bitmap decoded from it is still held: the two blocks are
  // released independently.
  EXPECT_TRUE(release_global_block(stream));
  EXPECT_TRUE(release_global_block(bitmap));
  EXPECT_EQ(outstanding_global_blocks(), before);
}

TEST(CodecEntry, ShortStreamStillGivesAFullBitmap) {
  const test_bitmap bm = make_bitmap(40, 12, 8, 1, pattern::structured, 4);
  encoded e = encode_entry(bm, 4);
  ASSERT_EQ(e.result, ABIC_RESULT_OK);
  // Keeps the first third of the stream, so the coded data ends before the 12 rows do.
  e.stream.resize(e.stream.size() / 3);
  decoded d;
  (void)capture_stdout([&] { d = decode_entry(e.stream, 40, 12, 4, true); });
  EXPECT_EQ(d.result, ABIC_RESULT_OK);
  // The size follows from the geometry and not from the stream: 40 pixels are 5 bytes, padded to 8
  // at align 4, for 12 rows.
  EXPECT_EQ(d.bitmap.bytes.size(), 8u * 12u);
}

// Fails the 1st, 2nd, ... allocation of each entry in each mode, once and
// for ever after, until a call gets through: every failure gives
// ABIC_RESULT_NO_MEMORY, a null pointer, and leaves no global block and no
// heap scratch behind.  The run that gets through names the sites reached.
TEST(CodecEntry, EveryAllocationFailureIsReportedAndLeavesNothing) {
  using request = failing_allocator::request;
  constexpr auto global = abic::allocation_kind::global_block;
  constexpr auto heap = abic::allocation_kind::heap_scratch;
  // 30 x 7 at align 1: coded lines of 4 bytes; 4-bit rows of 15 bytes.
  constexpr std::int32_t width = 30, height = 7, align = 1;
  for (bool bilevel : {true, false}) {
    const test_bitmap bm = make_bitmap(width, height, bitmap_stride(width, align, bilevel),
                                       bilevel ? 1 : 4, pattern::structured, 9);
    // Encoded before any failure is injected, so that the decode runs below start from a good
    // stream.
    const encoded reference = encode_entry(bm, align);
    ASSERT_EQ(reference.result, ABIC_RESULT_OK);
    // Bi-level has 7 lines of 4 bytes, 28 in all; grayscale stacks four planes, 28 lines and 112
    // bytes.
    const std::size_t raster = bilevel ? 4 * 7 : 4 * 28;
    const std::size_t gray = 15 * 7;
    // Encode: the stream block at the capacity; grayscale adds the planes.
    const std::vector<request> encode_sites =
        bilevel ? std::vector<request>{{global, raster, false}}
                : std::vector<request>{{global, raster, false}, {heap, raster, false}};
    // Decode: the block at the coded raster's size; grayscale decodes the
    // planes into a scratch and folds them into a block of the 4-bit size.
    const std::vector<request> decode_sites =
        bilevel ? std::vector<request>{{global, raster, false}}
                : std::vector<request>{{heap, raster, false}, {global, gray, false}};

    // In the first mode allocations after the failed one work again, which exposes an entry that
    // carries on past a failure; in the second they keep failing.
    for (auto m : {failing_allocator::mode::once, failing_allocator::mode::for_ever}) {
      std::uint8_t* out = nullptr;
      // The baseline for both entries, so encode's block must be gone before the decode runs
      // begin.
      const std::int64_t blocks_before = outstanding_global_blocks();
      const auto nothing_left = [&](const char* entry) {
        // The entry name is captured by copy because it is a parameter of the outer lambda, which
        // has returned by the time this check runs; the rest outlives it and is captured by
        // reference.
        return [&, entry](std::int64_t n, std::int32_t result) {
          EXPECT_EQ(result, ABIC_RESULT_NO_MEMORY) << entry << ", allocation " << n;
          EXPECT_EQ(out, nullptr) << entry << ", allocation " << n;
          EXPECT_EQ(outstanding_global_blocks(), blocks_before) << entry << ", allocation " << n;
          EXPECT_EQ(abic::heap_scratch_outstanding(), 0) << entry << ", allocation " << n;
        };
      };
      std::int32_t result = 0;
      std::int32_t size = 0;
      // The returned list is compared in order and size with the expected sites, so adding,
      // dropping, resizing or reordering an allocation in the entry fails here and needs the lists
      // above updated.
      EXPECT_EQ(fail_each_allocation(
                    m,
                    [&] {
                      out = nullptr;
                      return Vx_EncodeABIC(bm.bytes.data(), align, width, height, &out, &size,
                                           bilevel);
                    },
                    nothing_left("encode"), &result),
                encode_sites);
      ASSERT_EQ(result, ABIC_RESULT_OK);
      // The run that got through left its block here; kept, it would put each block count in the
      // decode checks one too high.
      EXPECT_TRUE(release_global_block(out));

      EXPECT_EQ(fail_each_allocation(
                    m,
                    [&] {
                      out = nullptr;
                      return Vx_DecodeABIC(reference.stream.data(),
                                           static_cast<std::int32_t>(reference.stream.size()), &out,
                                           align, width, height, bilevel);
                    },
                    nothing_left("decode"), &result),
                decode_sites);
      ASSERT_EQ(result, ABIC_RESULT_OK);
      EXPECT_TRUE(release_global_block(out));
      EXPECT_EQ(abic::heap_scratch_outstanding(), 0);
    }
  }
}

}  // namespace
}  // namespace abic_test
