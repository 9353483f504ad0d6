// fltLoad against the recording test kernel: the calls it makes and their
// order, the rows and flags it delivers, and what it gives back on each way
// out.

#include <gtest/gtest.h>

#include <optional>

#include "filter_test_helpers.h"
#include "support/failing_allocator.h"

namespace abic_test {
namespace {

// The tests drive fltLoad through load_setup against one shared test kernel, which logs its calls
// as text and keeps the delivered rows. reset_kernel has to come before load_setup, which
// registers its records by name with the kernel, and the file "page" and any arranged failure must
// be in place before run(). Tests that loop over cases reset the kernel inside the loop, because
// SetUp runs once per test. TearDown looks for global blocks left behind.
class FilterLoad : public ::testing::Test {
 protected:
  void SetUp() override { reset_kernel(); }
  void TearDown() override { EXPECT_EQ(outstanding_global_blocks(), 0); }
};

std::vector<std::uint8_t> row_of(const test_bitmap& image, std::int32_t y) {
  const auto begin = image.bytes.begin() + std::ptrdiff_t{y} * image.stride;
  return {begin, begin + image.stride};
}

TEST_F(FilterLoad, CallsTheKernelInOrderAndDeliversEveryRowTopFirst) {
  const test_bitmap image = filter_image(9, 3, 1, pattern::structured, 5);
  const std::vector<std::uint8_t> stream = stream_of(image);
  kernel().files["page"] = stream;
  load_setup load(9, 3, 1);
  load.info.colour_count = -1;

  ASSERT_EQ(load.run(), ABIC_FILTER_OK);

  const std::string length = std::to_string(stream.size());
  // 9 pixels at 1 bit need 2 bytes, rounded up to 4, so block1 is a 4-byte row buffer. The seek to
  // the end yields the length, and the seek to 0 rewinds before the read. block2 holds the file's
  // bytes and is freed before the first row goes out. block1 is passed to every callback, so it is
  // freed after the last one, and the file is closed at the very end.
  const std::vector<std::string> expected = {
      "kernel_open_file(page, 0x0, 0x100)",
      "kernel_alloc(4)",
      "kernel_set_palette(bitmap, ffffff00 00000000, 2)",
      "kernel_seek_file(h3, 0, 2)",
      "kernel_seek_file(h3, 0, 0)",
      "kernel_alloc(" + length + ")",
      "kernel_read_file(h3, block2, " + length + ")",
      "kernel_free(block2)",
      "row_callback(file, bitmap, block1, 7, 0, 1, 0xc0ffee)",
      "row_callback(file, bitmap, block1, 3, 1, 1, 0xc0ffee)",
      "row_callback(file, bitmap, block1, 11, 2, 1, 0xc0ffee)",
      "kernel_free(block1)",
      "kernel_close_file(h3)",
  };
  EXPECT_EQ(kernel().calls, expected);
  EXPECT_EQ(load.info.colour_count, 2);
  // Each row is the 4 bytes of the decoded stride: 9 pixels, then 23 zero bits.
  ASSERT_EQ(kernel().delivered.size(), 3u);
  for (std::int32_t y = 0; y < 3; ++y) {
    EXPECT_EQ(kernel().delivered[static_cast<std::size_t>(y)].bytes, row_of(image, y)) << y;
  }
  EXPECT_EQ(kernel().unreleased(), "");
}

TEST_F(FilterLoad, FourBitImagesGetTheKernelsSixteenLevels) {
  const test_bitmap image = filter_image(9, 2, 4, pattern::structured, 8);
  kernel().files["page"] = stream_of(image);
  load_setup load(9, 2, 4);

  ASSERT_EQ(load.run(), ABIC_FILTER_OK);

  EXPECT_EQ(kernel().count("kernel_set_palette"), 0);
  EXPECT_EQ(kernel().count("kernel_fill_palette(bitmap)"), 1);
  // The count must already be 16 when the fill is called; setting it afterwards would pass the
  // next check but not this one.
  EXPECT_EQ(kernel().colour_count_at_fill, 16);
  EXPECT_EQ(load.info.colour_count, 16);
  // The call after the open asks for the row buffer: 9 pixels of 4 bits are 36 bits, so 5 bytes,
  // rounded up to 8.
  EXPECT_EQ(kernel().calls[1], "kernel_alloc(8)");
  ASSERT_EQ(kernel().delivered.size(), 2u);
  EXPECT_EQ(kernel().delivered[0].bytes, row_of(image, 0));
  EXPECT_EQ(kernel().delivered[1].bytes, row_of(image, 1));
  EXPECT_EQ(kernel().unreleased(), "");
}

// The kernel owns the bitmap_info and may rewrite it during the palette
// call; the load goes on with the description it checked, so rows are
// neither copied past the decoded bitmap nor past the row buffer.
TEST_F(FilterLoad, GoesOnWithTheCheckedDescriptionWhenThePaletteCallRewritesIt) {
  for (std::int32_t bits : {1, 4}) {
    reset_kernel();
    const test_bitmap image = filter_image(9, 3, bits, pattern::structured, 6);
    kernel().files["page"] = stream_of(image);
    // The new values agree with each other, as 4000 pixels of 4 bits are 2000 bytes, so they look
    // like a real description. A load that read them again would copy 2000 bytes a row into a
    // buffer of 4 or 8, and go on to row 49 of a 3-row image.
    kernel().change_bitmap_at_palette = [](bitmap_info* info) {
      info->width = 4000;
      info->height = 50;
      info->bits_per_pixel = 4;
      info->bytes_per_line = 2000;
    };
    load_setup load(9, 3, bits);

    ASSERT_EQ(load.run(), ABIC_FILTER_OK) << bits << " bits";

    ASSERT_EQ(kernel().delivered.size(), 3u) << bits << " bits";
    EXPECT_EQ(kernel().delivered[2].flags, row_flags_always | row_flag_last);
    for (std::int32_t y = 0; y < 3; ++y) {
      EXPECT_EQ(kernel().delivered[static_cast<std::size_t>(y)].bytes, row_of(image, y))
          << bits << " bits, row " << y;
    }
    EXPECT_EQ(kernel().unreleased(), "");
  }
}

TEST_F(FilterLoad, RowFlagsMarkTheFirstAndTheLastRow) {
  struct flags_case {
    std::int32_t height;
    std::vector<std::int32_t> flags;
  };
  // Every row carries 3, the first adds 4 and the last adds 8. A single row is both, so 3 + 4 + 8
  // = 15; three rows give 3 + 4 = 7, then 3, then 3 + 8 = 11. Height 0 is a successful load with
  // no callback.
  const flags_case cases[] = {
      {1, {15}}, {2, {7, 11}}, {3, {7, 3, 11}}, {0, {}}, {5, {7, 3, 3, 3, 11}}};
  for (const flags_case& c : cases) {
    for (std::int32_t format : {file_format_abic, file_format_abic_alternate}) {
      reset_kernel();
      // An empty image has no stream of its own; any bytes decode to it.
      kernel().files["page"] = c.height > 0
                                   ? stream_of(filter_image(20, c.height, 1, pattern::sparse, 1))
                                   : std::vector<std::uint8_t>{0x12, 0x34};
      load_setup load(20, c.height, 1);
      load.file.format_code = format;
      ASSERT_EQ(load.run(), ABIC_FILTER_OK) << c.height << " rows, format " << format;
      std::vector<std::int32_t> flags;
      for (std::size_t i = 0; i < kernel().delivered.size(); ++i) {
        const delivered_row& row = kernel().delivered[i];
        flags.push_back(row.flags);
        EXPECT_EQ(row.row_index, static_cast<std::int32_t>(i));
        EXPECT_EQ(row.row_count, 1);
        EXPECT_EQ(row.callback_data, test_callback_data);
      }
      EXPECT_EQ(flags, c.flags) << c.height << " rows";
      EXPECT_EQ(kernel().unreleased(), "") << c.height << " rows";
    }
  }
}

TEST_F(FilterLoad, ACallbackThatStopsEndsTheLoadWithItsResult) {
  // The values lie on both sides of the 1 that means success: zero, negative and positive alike
  // stop the load, and run() returns them unchanged.
  for (std::int32_t stop_result : {0, -6, 2}) {
    reset_kernel();
    kernel().files["page"] = stream_of(filter_image(40, 10, 1, pattern::structured, 3));
    kernel().stop_at_row = 2;
    kernel().stop_result = stop_result;
    load_setup load(40, 10, 1);

    EXPECT_EQ(load.run(), stop_result);

    ASSERT_EQ(kernel().delivered.size(), 3u) << "rows 3 to 9 must not be delivered";
    EXPECT_EQ(kernel().delivered.back().row_index, 2);
    // Three delivered rows are already certain, so the log has two entries to take. The early end
    // still frees the row buffer first and then closes the file.
    const std::vector<std::string> tail(kernel().calls.end() - 2, kernel().calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"kernel_free(block1)", "kernel_close_file(h3)"}));
    EXPECT_EQ(kernel().unreleased(), "");
  }
}

// Each refused before the file is opened or anything is allocated; the
// colour count is left as it was.
TEST_F(FilterLoad, RefusesRequestsItCannotServeBeforeOpeningTheFile) {
  // Each case changes a valid request, 9x3 at 1 bit with 4 bytes a line, so its result comes from
  // what the case names.
  struct refusal {
    const char* what;
    void (*change)(load_setup&);
    std::int32_t result;
  };
  const refusal cases[] = {
      {"format 187", [](load_setup& l) { l.file.format_code = 187; }, ABIC_FILTER_UNKNOWN_FORMAT},
      {"format 184", [](load_setup& l) { l.file.format_code = 184; }, ABIC_FILTER_UNKNOWN_FORMAT},
      {"format 187 and no file name",
       [](load_setup& l) {
         // Both faults are present and the format is the one reported, so it is checked before the
         // name.
         l.file.format_code = 187;
         l.request.file_name = nullptr;
       },
       ABIC_FILTER_UNKNOWN_FORMAT},
      {"no file name", [](load_setup& l) { l.request.file_name = nullptr; },
       ABIC_FILTER_NO_FILE_NAME},
      {"8 bits per pixel",
       [](load_setup& l) {
         // 12 is the right line length for 9 pixels of 8 bits, 9 bytes rounded up to a multiple of
         // 4, so the depth alone is wrong.
         l.info.bits_per_pixel = 8;
         l.info.bytes_per_line = 12;
       },
       ABIC_FILTER_UNSUPPORTED_BITS_PER_PIXEL},
      {"0 bits per pixel", [](load_setup& l) { l.info.bits_per_pixel = 0; },
       ABIC_FILTER_UNSUPPORTED_BITS_PER_PIXEL},
      {"2 bits per pixel", [](load_setup& l) { l.info.bits_per_pixel = 2; },
       ABIC_FILTER_UNSUPPORTED_BITS_PER_PIXEL},
      {"bytes_per_line 1 above the stride", [](load_setup& l) { l.info.bytes_per_line = 5; },
       ABIC_FILTER_GEOMETRY_MISMATCH},
      {"bytes_per_line 1 below the stride", [](load_setup& l) { l.info.bytes_per_line = 3; },
       ABIC_FILTER_GEOMETRY_MISMATCH},
      {"a 4-bit image with the 1-bit stride", [](load_setup& l) { l.info.bits_per_pixel = 4; },
       ABIC_FILTER_GEOMETRY_MISMATCH},
      {"width -1",
       [](load_setup& l) {
         l.info.width = -1;
         l.info.bytes_per_line = -1;
       },
       ABIC_FILTER_GEOMETRY_MISMATCH},
      {"width 2^31 - 1 at 4 bits, whose stride needs 64 bits",
       [](load_setup& l) {
         // 2147483647 * 4 is 8589934588 bits, which wraps to -4 in 32 bits. Rounded up to whole
         // 4-byte words that comes to 0 bytes, just what bytes_per_line claims, so 32-bit
         // arithmetic could let the request through. The true stride is 1073741824 bytes.
         l.info.width = 0x7FFFFFFF;
         l.info.bits_per_pixel = 4;
         l.info.bytes_per_line = 0;
       },
       ABIC_FILTER_GEOMETRY_MISMATCH},
  };
  for (const refusal& c : cases) {
    reset_kernel();
    kernel().files["page"] = {1, 2, 3};
    load_setup load(9, 3, 1);
    load.info.colour_count = -1;
    c.change(load);
    failing_allocator counter;

    EXPECT_EQ(load.run(), c.result) << c.what;

    EXPECT_EQ(kernel().calls, std::vector<std::string>{}) << c.what;
    EXPECT_EQ(counter.calls(), 0) << c.what;
    EXPECT_EQ(load.info.colour_count, -1) << c.what;
  }
}

// Cuts a logged call at its first bracket, so "kernel_alloc(4)" becomes "kernel_alloc" and the
// cases below can state the order without handles and lengths. Text without a bracket stays whole,
// as find then gives npos.
std::vector<std::string> call_names(const std::vector<std::string>& calls) {
  std::vector<std::string> names;
  for (const std::string& call : calls) names.push_back(call.substr(0, call.find('(')));
  return names;
}

TEST_F(FilterLoad, EveryFailureReleasesWhatItObtainedAndDeliversNoRow) {
  struct failure {
    const char* what;
    void (*arrange)(test_kernel&, load_setup&);
    std::int64_t fail_global_allocation;  // 1-based, 0 for none
    std::int32_t result;
    std::vector<std::string> calls;
  };
  const std::vector<std::string> up_to_read = {
      "kernel_open_file", "kernel_alloc", "kernel_set_palette", "kernel_seek_file",
      "kernel_seek_file", "kernel_alloc", "kernel_read_file"};
  auto then = [&](std::vector<std::string> tail) {
    std::vector<std::string> calls = up_to_read;
    calls.insert(calls.end(), tail.begin(), tail.end());
    return calls;
  };
  // The lists follow what has been obtained when the failure comes. A refused open has no close,
  // and a failed first kernel_alloc leaves just the file to close. From the palette on, the row
  // buffer is freed before the close, and once the file's bytes have a block there are two frees.
  // A negative height gets as far as the decode entry, whose own result is returned.
  const failure cases[] = {
      {"the file cannot be opened",
       [](test_kernel& k, load_setup&) { k.refuse_open = true; },
       0,
       ABIC_FILTER_OPEN_FOR_READING_FAILED,
       {"kernel_open_file"}},
      {"the file is missing",
       [](test_kernel& k, load_setup&) { k.files.clear(); },
       0,
       ABIC_FILTER_OPEN_FOR_READING_FAILED,
       {"kernel_open_file"}},
      {"no memory for the row buffer",
       [](test_kernel& k, load_setup&) { k.fail_alloc_at = 1; },
       0,
       ABIC_FILTER_NO_MEMORY,
       {"kernel_open_file", "kernel_alloc", "kernel_close_file"}},
      {"the palette cannot be set",
       [](test_kernel& k, load_setup&) { k.palette_result = -6; },
       0,
       -6,
       {"kernel_open_file", "kernel_alloc", "kernel_set_palette", "kernel_free",
        "kernel_close_file"}},
      {"the seek to the end fails",
       [](test_kernel& k, load_setup&) {
         k.report_seek_end = true;
         k.seek_end_result = -1;
       },
       0,
       ABIC_FILTER_SEEK_FAILED,
       {"kernel_open_file", "kernel_alloc", "kernel_set_palette", "kernel_seek_file", "kernel_free",
        "kernel_close_file"}},
      {"a negative file length",
       [](test_kernel& k, load_setup&) {
         // Not just -1 counts as a failed seek: any negative length must end the load before a
         // block is sized from it, and this one stands for the rest.
         k.report_seek_end = true;
         k.seek_end_result = -200;
       },
       0,
       ABIC_FILTER_SEEK_FAILED,
       {"kernel_open_file", "kernel_alloc", "kernel_set_palette", "kernel_seek_file", "kernel_free",
        "kernel_close_file"}},
      {"no memory for the file's bytes",
       [](test_kernel& k, load_setup&) { k.fail_alloc_at = 2; },
       0,
       ABIC_FILTER_NO_MEMORY,
       {"kernel_open_file", "kernel_alloc", "kernel_set_palette", "kernel_seek_file",
        "kernel_seek_file", "kernel_alloc", "kernel_free", "kernel_close_file"}},
      {"a short read", [](test_kernel& k, load_setup&) { k.read_shortfall = 1; }, 0,
       ABIC_FILTER_SHORT_READ, then({"kernel_free", "kernel_free", "kernel_close_file"})},
      {"no global memory for the decoded bitmap", [](test_kernel&, load_setup&) {}, 1,
       ABIC_FILTER_NO_MEMORY, then({"kernel_free", "kernel_free", "kernel_close_file"})},
      {"a negative height, refused by the decode entry",
       [](test_kernel&, load_setup& l) { l.info.height = -1; }, 0, ABIC_RESULT_INVALID_ARGUMENT,
       then({"kernel_free", "kernel_free", "kernel_close_file"})},
  };
  for (const failure& c : cases) {
    reset_kernel();
    kernel().files["page"] = stream_of(filter_image(9, 3, 1, pattern::structured, 2));
    load_setup load(9, 3, 1);
    c.arrange(kernel(), load);
    // Only a case that asks for a failing allocator gets one; it lasts to the end of the pass,
    // checks included.
    std::optional<failing_allocator> allocator;
    if (c.fail_global_allocation > 0) {
      allocator.emplace(c.fail_global_allocation, failing_allocator::mode::once);
    }

    EXPECT_EQ(load.run(), c.result) << c.what;

    EXPECT_EQ(call_names(kernel().calls), c.calls) << c.what;
    EXPECT_TRUE(kernel().delivered.empty()) << c.what;
    EXPECT_EQ(kernel().unreleased(), "") << c.what;
    EXPECT_EQ(outstanding_global_blocks(), 0) << c.what;
  }
}

TEST_F(FilterLoad, AShortOrEmptyFileStillDeliversEveryRow) {
  const std::vector<std::uint8_t> stream =
      stream_of(filter_image(64, 8, 1, pattern::structured, 4));
  for (std::size_t keep : {std::size_t{0}, stream.size() / 2}) {
    reset_kernel();
    // A file cut to nothing or to half is no short read, since the load asks for the length the
    // seek reported. The test counts the rows and does not compare their pixels.
    kernel().files["page"].assign(stream.begin(), stream.begin() + std::ptrdiff_t(keep));
    load_setup load(64, 8, 1);
    EXPECT_EQ(load.run(), ABIC_FILTER_OK) << keep << " bytes";
    EXPECT_EQ(kernel().delivered.size(), 8u) << keep << " bytes";
    EXPECT_EQ(kernel().unreleased(), "");
  }
}

}  // namespace
}  // namespace abic_test
