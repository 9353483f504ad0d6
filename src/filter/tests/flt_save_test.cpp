// fltSave against the recording test kernel: the calls it makes and their
// order, the rows it asks for and how it stores them, and what it gives back
// on each way out.

#include <gtest/gtest.h>

#include <optional>

#include "filter_test_helpers.h"
#include "support/failing_allocator.h"

namespace abic_test {
namespace {

// Each test starts from a reset kernel, and teardown expects the count of global blocks still held
// to be 0, so a leaked stream block fails a test that never looks for one. Tests that loop over
// cases call reset_kernel() again for each, because calls, files and failure settings would
// otherwise carry over into the next case.
class FilterSave : public ::testing::Test {
 protected:
  void SetUp() override { reset_kernel(); }
  void TearDown() override { EXPECT_EQ(outstanding_global_blocks(), 0); }
};

// Cuts each recorded call at its first parenthesis, so "get_row(bitmap, row_info, ...)" becomes
// "get_row". An entry without a parenthesis is kept whole, since find then gives npos. Tests that
// care about order but not arguments compare these names.
std::vector<std::string> call_names(const std::vector<std::string>& calls) {
  std::vector<std::string> names;
  for (const std::string& call : calls) names.push_back(call.substr(0, call.find('(')));
  return names;
}

// `image` with its rows in another order.
test_bitmap with_rows(const test_bitmap& image, const std::vector<std::int32_t>& order) {
  // Starting from a copy keeps the width, height and stride, so just the row bytes need replacing
  // below.
  test_bitmap out = image;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const auto stride = static_cast<std::size_t>(image.stride);
    // Row k of the result is row order[k] of the source: with order {2, 1, 0} and a stride of 4, k
    // = 0 copies bytes 8 to 11 onto bytes 0 to 3. Reading from `image` and not from `out` matters,
    // because `out` already has rows overwritten by then.
    std::copy_n(image.bytes.begin() + std::ptrdiff_t(static_cast<std::size_t>(order[k]) * stride),
                stride, out.bytes.begin() + std::ptrdiff_t(k * stride));
  }
  return out;
}

TEST_F(FilterSave, CallsTheKernelInOrderAndWritesTheBareStream) {
  for (std::int32_t bits : {1, 4}) {
    reset_kernel();
    // 9 x 2 at 1 bit: rows of 4 bytes, an 8-byte row store, encoded with
    // width 9, height 2, align 4 and bilevel 1.
    const test_bitmap image = filter_image(9, 2, bits, pattern::structured, 7);
    save_setup save(image);

    ASSERT_EQ(save.run(), ABIC_FILTER_OK) << bits << " bits";

    const std::vector<std::uint8_t> stream = stream_of(image);
    const std::string b = std::to_string(bits);
    // The arguments count here as well as the order. begin_rows receives a pointer to 11, and what
    // it leaves there, 24301 (0x5EED), is what get_row and end_rows must then be given. The file
    // is opened and positioned before the first row is asked for, and the rows are ended before
    // the write, so the kernel's row records are gone by the time the stream reaches the file.
    const std::vector<std::string> expected = {
        "begin_rows(bitmap, ptr, " + b + ", &11, ptr, 1, 22, 33, ptr)",
        "kernel_open_file(page, 0x102, 0x80)",
        "kernel_seek_file(h3, 0, 0)",
        "get_row(bitmap, row_info, row_buffer, 0, 1, 24301, 22, 33, row_state)",
        "get_row(bitmap, row_info, row_buffer, 1, 1, 24301, 22, 33, row_state)",
        "end_rows(bitmap, ptr, &24301, ptr, ptr)",
        "kernel_write_file(h3, ptr, " + std::to_string(stream.size()) + ")",
        "kernel_close_file(h3)",
    };
    EXPECT_EQ(kernel().calls, expected) << bits << " bits";
    // The new value must also be visible in the caller's request after the save, not just in the
    // calls made during it.
    EXPECT_EQ(save.request.row_param_1, kernel().row_param_1_after_begin);
    EXPECT_EQ(kernel().files["page"], stream) << "the file must be the bare stream";
    EXPECT_EQ(kernel().unreleased(), "");
  }
}

TEST_F(FilterSave, RowOrderFourAsksForTheRowsBottomFirst) {
  struct order_case {
    std::int32_t row_order;
    std::vector<std::int32_t> asked;
  };
  // Exactly 4 reverses the order. The neighbours 3 and 5 rule out a range test, and -4 rules out a
  // comparison that ignores the sign.
  const order_case cases[] = {
      {4, {2, 1, 0}}, {0, {0, 1, 2}}, {3, {0, 1, 2}}, {5, {0, 1, 2}}, {-4, {0, 1, 2}}};
  const test_bitmap image = filter_image(16, 3, 1, pattern::random, 12);
  for (const order_case& c : cases) {
    reset_kernel();
    save_setup save(image, c.row_order);
    ASSERT_EQ(save.run(), ABIC_FILTER_OK) << "row_order " << c.row_order;
    EXPECT_EQ(kernel().rows_asked, c.asked) << "row_order " << c.row_order;
    // The first row asked for is the stream's first line.
    EXPECT_TRUE(same_pixels(file_image(16, 3, 1), with_rows(image, c.asked)))
        << "row_order " << c.row_order;
    EXPECT_EQ(kernel().unreleased(), "");
  }
}

TEST_F(FilterSave, InvertsOneBitRowsWhoseStateByteIsBelow127) {
  struct inversion_case {
    std::int32_t bits_per_pixel;
    std::vector<std::uint8_t> state_bytes;  // per row
    std::vector<bool> inverted;             // per row
  };
  // The threshold lies between 126, which inverts, and 127, which does not. The bytes 128, 200 and
  // 255 show that the comparison is unsigned: as a signed byte 200 would be -56, below 127, and
  // its row would be inverted. The row {126, 200, 100} changes its answer twice, so the state has
  // to be read again for each row and not once after begin_rows. The 4-bit rows stay as delivered
  // even at 0.
  const inversion_case cases[] = {
      {1, {126, 126}, {true, true}},   {1, {0, 0}, {true, true}},
      {1, {127, 127}, {false, false}}, {1, {128, 128}, {false, false}},
      {1, {255, 255}, {false, false}}, {1, {126, 200, 100}, {true, false, true}},
      {4, {0, 0}, {false, false}},     {4, {126, 126}, {false, false}},
  };
  // Rows of 64 bytes, every bit a pixel (width 512 at 1 bit, 128 at 4 bits),
  // that begin 0x0F, 0xF0 and code small enough whether inverted or not.
  std::vector<std::uint8_t> delivered(64, 0);
  delivered[0] = 0x0F;
  delivered[1] = 0xF0;
  delivered[2] = 0x55;
  for (const inversion_case& c : cases) {
    reset_kernel();
    const auto height = static_cast<std::int32_t>(c.state_bytes.size());
    // The white pattern is a placeholder for the size and stride, since each row is overwritten
    // with `delivered` below. 512 pixels at 1 bit and 128 at 4 bits both fill 64 bytes exactly, so
    // there are no padding bits and the rows can be compared byte by byte.
    test_bitmap image = filter_image(c.bits_per_pixel == 1 ? 512 : 128, height, c.bits_per_pixel,
                                     pattern::white, 0);
    ASSERT_EQ(image.stride, 64);
    for (std::int32_t y = 0; y < height; ++y) {
      std::copy(delivered.begin(), delivered.end(), image.bytes.begin() + 64 * y);
    }
    save_setup save(image);
    kernel().zero_brightness_by_row = c.state_bytes;

    ASSERT_EQ(save.run(), ABIC_FILTER_OK);

    const test_bitmap stored = file_image(image.width, height, c.bits_per_pixel);
    for (std::int32_t y = 0; y < height; ++y) {
      std::vector<std::uint8_t> expected = delivered;
      if (c.inverted[static_cast<std::size_t>(y)]) {
        // The complement is computed as an int, so ~0x0F is -16 until the cast brings it back to
        // the byte 0xF0.
        for (std::uint8_t& b : expected) b = static_cast<std::uint8_t>(~b);
      }
      const auto row = stored.bytes.begin() + 64 * y;
      EXPECT_EQ(std::vector<std::uint8_t>(row, row + 64), expected)
          << c.bits_per_pixel << " bits, row " << y << " state "
          << int{c.state_bytes[static_cast<std::size_t>(y)]};
    }
    EXPECT_EQ(kernel().unreleased(), "");
  }
}

TEST_F(FilterSave, RefusesBitsPerPixelOtherThanOneOrFourBeforeBeginningRows) {
  const test_bitmap image = filter_image(9, 2, 1, pattern::structured, 1);
  // The image stays a valid 1-bit one and just the requested depth is changed, so the refusal can
  // come from nothing else. The list has the values next to 1 and 4 on both sides, a negative one,
  // and 8.
  for (std::int32_t bits : {8, 0, 2, 3, -1, 5}) {
    reset_kernel();
    save_setup save(image);
    save.request.bits_per_pixel = bits;
    EXPECT_EQ(save.run(), ABIC_FILTER_UNSUPPORTED_BITS_PER_PIXEL) << bits;
    EXPECT_EQ(kernel().calls, std::vector<std::string>{}) << bits;
    EXPECT_EQ(kernel().files.count("page"), 0u) << "no file may be created";
    // begin_rows was never reached, so the request still holds the 11 it started with.
    EXPECT_EQ(save.request.row_param_1, 11);
  }
}

TEST_F(FilterSave, AFailedBeginRowsIsEndedAndOpensNoFile) {
  const test_bitmap image = filter_image(9, 2, 1, pattern::structured, 1);
  // 0 counts as a failure just as the negative results do, and fltSave returns each of them
  // unchanged. end_rows is still expected after the failed begin_rows, so whatever it had obtained
  // before failing is given back.
  for (std::int32_t result : {0, -3, -27}) {
    reset_kernel();
    kernel().begin_rows_result = result;
    save_setup save(image);
    EXPECT_EQ(save.run(), result);
    EXPECT_EQ(call_names(kernel().calls), (std::vector<std::string>{"begin_rows", "end_rows"}));
    EXPECT_EQ(save.request.row_param_1, kernel().row_param_1_after_begin)
        << "row_param_1 takes what begin_rows left, also when it failed";
    EXPECT_EQ(kernel().files.count("page"), 0u);
    EXPECT_EQ(kernel().unreleased(), "");
  }
}

// A row_info that does not describe the bitmap the encode reads is refused
// before any row is asked for or the file is opened.
TEST_F(FilterSave, RefusesRowsThatDoNotFitTheBitmap) {
  // `change` receives both the kernel's row_info and the caller's bitmap, so a case can make the
  // two disagree or give both the same impossible size. The depth defaults to 1, and the gray case
  // alone overrides it.
  struct mismatch {
    const char* what;
    void (*change)(bitmap_info& row_info, bitmap_info& bitmap);
    std::int32_t bits_per_pixel = 1;
  };
  // The base image, 9 x 2 at 1 bit, has rows of 4 bytes. A width of 33 needs 5 bytes, padded to 8,
  // and so contradicts the 4 in bytes_per_line. Where both heights are changed alike the records
  // still agree with each other, so a comparison of the two is not enough: the sign and the total
  // size have to be checked as well.
  const mismatch cases[] = {
      {"3 rows for a bitmap of 2", [](bitmap_info& r, bitmap_info&) { r.height = 3; }},
      {"1 row for a bitmap of 2", [](bitmap_info& r, bitmap_info&) { r.height = 1; }},
      {"bytes_per_line 1 above the stride",
       [](bitmap_info& r, bitmap_info&) { r.bytes_per_line = 5; }},
      {"bytes_per_line 1 below the stride",
       [](bitmap_info& r, bitmap_info&) { r.bytes_per_line = 3; }},
      {"a width whose stride is 8", [](bitmap_info& r, bitmap_info&) { r.width = 33; }},
      {"width -1",
       [](bitmap_info& r, bitmap_info&) {
         r.width = -1;
         r.bytes_per_line = -1;
       }},
      {"height -1 for both",
       [](bitmap_info& r, bitmap_info& b) {
         r.height = -1;
         b.height = -1;
       }},
      {"2^29 rows of 4 bytes: 2^31 bytes in all",
       [](bitmap_info& r, bitmap_info& b) {
         // 2^31 is one more than a signed 32-bit size can hold.
         r.height = 1 << 29;
         b.height = 1 << 29;
       }},
      // Rows of 4 bytes, but the encode codes 4 x 2^28 lines of 4 bytes.
      {"gray, width 1 and 2^28 rows: a row store of 2^30 bytes, 2^32 coded",
       [](bitmap_info& r, bitmap_info& b) {
         r.width = 1;
         r.bytes_per_line = 4;
         r.height = 1 << 28;
         b.height = 1 << 28;
       },
       4},
  };
  for (const mismatch& c : cases) {
    reset_kernel();
    const test_bitmap image = filter_image(9, 2, c.bits_per_pixel, pattern::structured, 1);
    save_setup save(image);
    c.change(kernel().row_info, save.info);
    // No allocation at all is expected below, so the refusal must come before any memory is asked
    // for. That also keeps the cases with billions of bytes cheap to run.
    failing_allocator counter;

    EXPECT_EQ(save.run(), ABIC_FILTER_GEOMETRY_MISMATCH) << c.what;

    EXPECT_EQ(call_names(kernel().calls), (std::vector<std::string>{"begin_rows", "end_rows"}))
        << c.what;
    EXPECT_EQ(counter.calls(), 0) << c.what;
    EXPECT_EQ(kernel().unreleased(), "") << c.what;
  }
}

TEST_F(FilterSave, EveryFailureReleasesWhatItObtainedAndWritesNothingUnencoded) {
  // One way for a save to fail: `arrange` sets the kernel up to fail, `fail_allocation` makes
  // memory run out instead, and `calls` is the complete list of call names expected, clean-up
  // included.
  struct failure {
    const char* what;
    void (*arrange)(test_kernel&);
    std::int32_t bits_per_pixel;
    pattern image;
    std::int64_t fail_allocation;  // 1-based at the library's seam, 0 for none
    std::int32_t result;
    std::vector<std::string> calls;
  };
  const std::vector<std::string> opened = {"begin_rows", "kernel_open_file", "kernel_seek_file"};
  // Puts the three calls that every save makes once its file is open in front of the calls of one
  // case: then({"end_rows", "kernel_close_file"}) gives five names.
  auto then = [&](std::vector<std::string> tail) {
    std::vector<std::string> calls = opened;
    calls.insert(calls.end(), tail.begin(), tail.end());
    return calls;
  };
  const std::vector<std::string> rows_then_end = {"get_row", "get_row", "end_rows"};
  // Once the file has been opened, each way out ends with kernel_close_file, and end_rows runs
  // exactly once and before it. The allocation numbers follow the order of the work: 1 is the row
  // store, 2 the stream's global memory, 3 the planes that 4-bit images need in addition. A
  // failing get_row stops the loop at that row, and its result is returned as it is, whether -3 or
  // 0.
  const failure cases[] = {
      {"the file cannot be opened",
       [](test_kernel& k) { k.refuse_open = true; },
       1,
       pattern::structured,
       0,
       ABIC_FILTER_OPEN_FOR_WRITING_FAILED,
       {"begin_rows", "kernel_open_file", "end_rows"}},
      {"the seek fails", [](test_kernel& k) { k.fail_seek_to_start = true; }, 1,
       pattern::structured, 0, ABIC_FILTER_SEEK_FAILED, then({"end_rows", "kernel_close_file"})},
      {"no memory for the row store", [](test_kernel&) {}, 1, pattern::structured, 1,
       ABIC_FILTER_NO_MEMORY, then({"end_rows", "kernel_close_file"})},
      {"get_row fails for the second row", [](test_kernel& k) { k.fail_get_row_at = 2; }, 1,
       pattern::structured, 0, -3, then({"get_row", "get_row", "end_rows", "kernel_close_file"})},
      {"get_row gives 0 for the first row",
       [](test_kernel& k) {
         k.fail_get_row_at = 1;
         k.get_row_failure = 0;
       },
       4, pattern::structured, 0, 0, then({"get_row", "end_rows", "kernel_close_file"})},
      {"no global memory for the stream", [](test_kernel&) {}, 1, pattern::structured, 2,
       ABIC_FILTER_NO_MEMORY, then({"get_row", "get_row", "end_rows", "kernel_close_file"})},
      {"no memory for the gray planes", [](test_kernel&) {}, 4, pattern::structured, 3,
       ABIC_FILTER_NO_MEMORY, then({"get_row", "get_row", "end_rows", "kernel_close_file"})},
      {"noise that outgrows its capacity", [](test_kernel&) {}, 1, pattern::random, 0,
       ABIC_RESULT_CAPACITY_EXCEEDED,
       then({"get_row", "get_row", "end_rows", "kernel_close_file"})},
      {"a short write", [](test_kernel& k) { k.write_shortfall = 1; }, 1, pattern::structured, 0,
       ABIC_FILTER_SHORT_WRITE,
       then({"get_row", "get_row", "end_rows", "kernel_write_file", "kernel_close_file"})},
  };
  for (const failure& c : cases) {
    reset_kernel();
    c.arrange(kernel());
    // Noise 32 pixels wide at 1 bit has a capacity of 8 bytes for 2 rows.
    const test_bitmap image =
        filter_image(c.image == pattern::random ? 32 : 9, 2, c.bits_per_pixel, c.image, 0xBAD);
    save_setup save(image);
    std::optional<failing_allocator> allocator;
    // Created just before the run and destroyed at the end of the pass, so a case that names no
    // allocation runs with none in place.
    if (c.fail_allocation > 0) allocator.emplace(c.fail_allocation, failing_allocator::mode::once);

    EXPECT_EQ(save.run(), c.result) << c.what;

    EXPECT_EQ(call_names(kernel().calls), c.calls) << c.what;
    // A short write is the one case that gets as far as kernel_write_file. In the others nothing
    // may reach the file, which shows that the stream is complete before writing begins.
    if (c.result != ABIC_FILTER_SHORT_WRITE) {
      EXPECT_EQ(kernel().bytes_written, 0) << c.what << ": a byte was written";
    }
    EXPECT_EQ(kernel().unreleased(), "") << c.what;
    // Teardown checks this too, but here the message names the case that leaked.
    EXPECT_EQ(outstanding_global_blocks(), 0) << c.what;
  }
}

}  // namespace
}  // namespace abic_test
