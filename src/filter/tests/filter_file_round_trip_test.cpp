// Saves and loads through real files, the host kernel and both filter
// entries: every pixel comes back, and the file is the bare stream.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "abic/abic_filter.h"
#include "filter_test_helpers.h"
#include "support/host_bitmap.h"
#include "support/host_filter_calls.h"

namespace abic_test {
namespace {

// Images from filter_image go to disk through host_save_file and come back through host_load_file,
// and the tests compare the bytes on disk as well as the returned pixels. host_copy makes the
// bitmap to save, load_target the one that receives the load, and stream_of encodes the same image
// directly as the reference for the file. The fixture creates a test's directory before any save,
// and TearDown removes it and checks that no global block is left.
class FilterFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test's name together keep test processes that run at the same time
    // out of each other's files.
    dir_ = std::filesystem::temp_directory_path() /
           ("abic_filter_" + std::to_string(::getpid()) + "_" + info->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    EXPECT_EQ(outstanding_global_blocks(), 0);
  }
  std::string path(const char* name) const { return (dir_ / name).string(); }

 private:
  std::filesystem::path dir_;
};

// Reads in binary to the end, so bytes are compared as stored. A file that cannot be opened gives
// an empty vector, which then shows up as a mismatch with the expected stream.
std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

abic::host_bitmap host_copy(const test_bitmap& image, std::int32_t row_order = 0) {
  abic::host_bitmap bitmap =
      abic::host_bitmap_make(image.width, image.height, image.bits_per_pixel, row_order);
  // Copying the whole buffer is right only while both sides have the same line length; with
  // another stride the rows would shift.
  EXPECT_EQ(bitmap.info.bytes_per_line, image.stride);
  bitmap.pixels = image.bytes;
  return bitmap;
}

test_bitmap pixels_of(const abic::host_bitmap& bitmap) {
  test_bitmap image;
  image.width = bitmap.info.width;
  image.height = bitmap.info.height;
  image.stride = bitmap.info.bytes_per_line;
  image.bits_per_pixel = bitmap.info.bits_per_pixel;
  image.bytes = bitmap.pixels;
  return image;
}

// A bitmap of the same description whose pixels show whether the load wrote
// every byte.
abic::host_bitmap load_target(const test_bitmap& image, std::int32_t row_order = 0) {
  abic::host_bitmap bitmap =
      abic::host_bitmap_make(image.width, image.height, image.bits_per_pixel, row_order);
  std::fill(bitmap.pixels.begin(), bitmap.pixels.end(), std::uint8_t{0xEE});
  // With 0 here, a later check of palette_size shows that the load set it.
  bitmap.palette_size = 0;
  return bitmap;
}

TEST_F(FilterFiles, SavedFilesLoadBackWithEveryPixel) {
  const std::int32_t widths[] = {1, 2, 7, 9, 31, 33, 77};
  const std::int32_t heights[] = {1, 2, 5, 17};
  int round_trips = 0;
  int attempts = 0;
  for (std::int32_t bits : {1, 4}) {
    for (std::int32_t width : widths) {
      for (std::int32_t height : heights) {
        // An even sum of width and height picks the structured pattern. The heights stay below 31,
        // so width * 31 + height differs for every size: 1x17 gives 48, 2x1 gives 63.
        const pattern p = (width + height) % 2 == 0 ? pattern::structured : pattern::sparse;
        const test_bitmap image =
            filter_image(width, height, bits, p, static_cast<std::uint32_t>(width * 31 + height));
        const std::string file = path("image.abic");
        // The name is reused for every size; without this a save could be judged by the file of
        // the size before.
        std::filesystem::remove(file);
        abic::host_bitmap source = host_copy(image);
        ++attempts;
        const std::int32_t saved = abic::host_save_file(file.c_str(), &source);
        // The tiniest images cannot hold the 2 bytes every stream needs.
        if (saved == ABIC_RESULT_CAPACITY_EXCEEDED) continue;
        ASSERT_EQ(saved, ABIC_FILTER_OK) << bits << " bits " << width << "x" << height;
        EXPECT_EQ(read_file(file), stream_of(image)) << "the file is the bare stream";

        abic::host_bitmap loaded = load_target(image);
        ASSERT_EQ(abic::host_load_file(file.c_str(), &loaded), ABIC_FILTER_OK);
        // Pixels and padding alike: the decoded rows' padding is 0, as here.
        EXPECT_EQ(loaded.pixels, image.bytes) << bits << " bits " << width << "x" << height;
        EXPECT_EQ(loaded.info.colour_count, bits == 1 ? 2 : 16);
        EXPECT_EQ(loaded.palette_size, bits == 1 ? 2 : 16);
        ++round_trips;
      }
    }
  }
  // 2 depths, 7 widths and 4 heights make 56 attempts, and 56 * 9 / 10 is 50 in integers, so at
  // most 6 may be skipped. Without this, refusing every save would pass.
  EXPECT_GE(round_trips, attempts * 9 / 10);
}

TEST_F(FilterFiles, BottomUpBitmapsKeepTheStreamInTopDownOrder) {
  const test_bitmap image = filter_image(45, 6, 1, pattern::structured, 77);
  std::vector<std::int32_t> bottom_up;
  for (std::int32_t y = image.height - 1; y >= 0; --y) bottom_up.push_back(y);
  test_bitmap flipped = image;
  // Row k of flipped is row bottom_up[k] of image. A line of 45 pixels takes 6 bytes, padded to 8,
  // so for k = 1 the copy goes from byte 32 to byte 8.
  for (std::size_t k = 0; k < bottom_up.size(); ++k) {
    const auto stride = static_cast<std::size_t>(image.stride);
    std::copy_n(
        image.bytes.begin() + std::ptrdiff_t(static_cast<std::size_t>(bottom_up[k]) * stride),
        stride, flipped.bytes.begin() + std::ptrdiff_t(k * stride));
  }
  const std::string file = path("bottom_up.abic");
  abic::host_bitmap source = host_copy(image, bitmap_row_order_reversed);
  ASSERT_EQ(abic::host_save_file(file.c_str(), &source), ABIC_FILTER_OK);
  // The stream's first line is the bitmap's last row.
  EXPECT_EQ(read_file(file), stream_of(flipped));

  // Loading into the same row order undoes the reversal and returns the original bytes; a top-down
  // target keeps the stream's order, which is flipped.
  abic::host_bitmap same_order = load_target(image, bitmap_row_order_reversed);
  ASSERT_EQ(abic::host_load_file(file.c_str(), &same_order), ABIC_FILTER_OK);
  EXPECT_EQ(same_order.pixels, image.bytes);
  abic::host_bitmap top_down = load_target(image);
  ASSERT_EQ(abic::host_load_file(file.c_str(), &top_down), ABIC_FILTER_OK);
  EXPECT_EQ(top_down.pixels, flipped.bytes);
}

// A host bitmap whose value 0 is black is saved inverted, so it loads back
// with the look it had: the load shows value 0 white.
TEST_F(FilterFiles, BitmapsWhoseZeroIsDarkKeepTheirLook) {
  const test_bitmap image = filter_image(30, 7, 1, pattern::structured, 9);
  abic::host_bitmap source = host_copy(image);
  source.palette[0] = palette_entry{0, 0, 0, 0};
  source.palette[1] = palette_entry{255, 255, 255, 0};
  const std::string file = path("dark_zero.abic");
  ASSERT_EQ(abic::host_save_file(file.c_str(), &source), ABIC_FILTER_OK);

  abic::host_bitmap loaded = load_target(image);
  ASSERT_EQ(abic::host_load_file(file.c_str(), &loaded), ABIC_FILTER_OK);
  ASSERT_EQ(loaded.palette_size, 2);
  const test_bitmap before = pixels_of(source);
  const test_bitmap after = pixels_of(loaded);
  for (std::int32_t y = 0; y < image.height; ++y) {
    for (std::int32_t x = 0; x < image.width; ++x) {
      const palette_entry was = source.palette[before.pixel(x, y)];
      const palette_entry is = loaded.palette[after.pixel(x, y)];
      ASSERT_EQ(was.red, is.red) << x << "," << y;
      // A stored 0, black in the source, comes back as 1, and a 1 as 0. The loops stop at the
      // width of 30, so a row's 2 padding bits are not compared.
      ASSERT_EQ(after.pixel(x, y), 1 - before.pixel(x, y));
    }
  }
}

// The save opens without truncating, as its flags ask, and the kernel's
// write ends the file after the stream: a longer old file leaves no tail.
TEST_F(FilterFiles, ASaveOverALongerFileLeavesExactlyTheStream) {
  for (std::int32_t bits : {1, 4}) {
    const std::string file = path("old.abic");
    {
      // The inner scope closes the old file, so its 4096 bytes are written out before the save
      // opens it. Truncating restores the same long file for the 4-bit pass.
      std::ofstream old(file, std::ios::binary | std::ios::trunc);
      const std::string tail(4096, '\xA5');
      old.write(tail.data(), static_cast<std::streamsize>(tail.size()));
    }
    const test_bitmap image = filter_image(37, 11, bits, pattern::structured, 21);
    abic::host_bitmap source = host_copy(image);
    ASSERT_EQ(abic::host_save_file(file.c_str(), &source), ABIC_FILTER_OK);
    const std::vector<std::uint8_t> stream = stream_of(image);
    // Were the stream not shorter than the old file, no tail could be left and the test would
    // prove nothing.
    ASSERT_LT(stream.size(), 4096u);
    EXPECT_EQ(read_file(file), stream) << bits << " bits";

    abic::host_bitmap loaded = load_target(image);
    ASSERT_EQ(abic::host_load_file(file.c_str(), &loaded), ABIC_FILTER_OK);
    EXPECT_EQ(loaded.pixels, image.bytes) << bits << " bits";
  }
}

TEST_F(FilterFiles, FilesThatCannotBeOpenedAreReported) {
  const test_bitmap image = filter_image(9, 2, 1, pattern::structured, 1);
  abic::host_bitmap bitmap = host_copy(image);
  EXPECT_EQ(abic::host_load_file(path("missing.abic").c_str(), &bitmap),
            ABIC_FILTER_OPEN_FOR_READING_FAILED);
  EXPECT_EQ(abic::host_save_file(path("no_such_dir/x.abic").c_str(), &bitmap),
            ABIC_FILTER_OPEN_FOR_WRITING_FAILED);
  // The file is missing here too, yet the format is what is reported: it is judged before the open
  // is tried.
  EXPECT_EQ(abic::host_load_file(path("missing.abic").c_str(), &bitmap, 187),
            ABIC_FILTER_UNKNOWN_FORMAT);
  EXPECT_EQ(abic::host_load_file(nullptr, &bitmap), ABIC_FILTER_NO_FILE_NAME);
}

}  // namespace
}  // namespace abic_test
