// The host kernel's own contract, as the filter relies on it: the C
// runtime's flags and permissions, positions and counts of the stand-in's
// file calls, its palette table, and the row functions of the tests' host
// (tests/support), which the file tests hand the filter.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "filter/kernel_interface.h"
#include "platform/kernel/kernel_palette.h"
#include "support/host_bitmap.h"
#include "support/kernel_rows.h"

namespace {

std::filesystem::path scratch_dir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  auto dir = std::filesystem::temp_directory_path() /
             ("abic_kernel_" + std::to_string(::getpid()) + "_" + info->name());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

TEST(KernelFiles, FlagsAndPermissionsMeanWhatTheyMeanInTheCRuntime) {
  const auto dir = scratch_dir();
  const std::string file = (dir / "f").string();
  const std::uint8_t bytes[5] = {1, 2, 3, 4, 5};

  EXPECT_EQ(kernel_open_file(file.c_str(), kernel_open_read_only, kernel_permit_reading), -1)
      << "read only does not create";
  std::int32_t h =
      kernel_open_file(file.c_str(), kernel_open_read_write_create, kernel_permit_writing);
  ASSERT_GE(h, 0);
  EXPECT_EQ(kernel_write_file(h, bytes, 5), 5);
  EXPECT_EQ(kernel_seek_file(h, 0, kernel_seek_from_end), 5);
  EXPECT_EQ(kernel_seek_file(h, 0, kernel_seek_from_start), 0);
  std::uint8_t back[8] = {};
  EXPECT_EQ(kernel_read_file(h, back, 8), 5) << "a read stops at the end of the file";
  kernel_close_file(h);

  // Read and write with create does not truncate.
  h = kernel_open_file(file.c_str(), kernel_open_read_write_create, kernel_permit_writing);
  ASSERT_GE(h, 0);
  EXPECT_EQ(kernel_seek_file(h, 0, kernel_seek_from_end), 5);
  kernel_close_file(h);

  // Read only: writing through the handle fails, and the file stays whole.
  h = kernel_open_file(file.c_str(), kernel_open_read_only, kernel_permit_reading);
  ASSERT_GE(h, 0);
  EXPECT_EQ(kernel_write_file(h, bytes, 1), -1);
  EXPECT_EQ(kernel_read_file(h, back, 5), 5);
  EXPECT_EQ(back[4], 5);
  kernel_close_file(h);

  // A whole write ends the file where it ended: no old byte stays after it.
  h = kernel_open_file(file.c_str(), kernel_open_read_write_create, kernel_permit_writing);
  ASSERT_GE(h, 0);
  EXPECT_EQ(kernel_seek_file(h, 1, kernel_seek_from_start), 1);
  EXPECT_EQ(kernel_write_file(h, bytes + 3, 2), 2);
  EXPECT_EQ(kernel_seek_file(h, 0, kernel_seek_from_end), 3);
  EXPECT_EQ(kernel_seek_file(h, 0, kernel_seek_from_start), 0);
  EXPECT_EQ(kernel_read_file(h, back, 8), 3);
  EXPECT_EQ(back[0], 1);
  EXPECT_EQ(back[1], 4);
  EXPECT_EQ(back[2], 5);
  kernel_close_file(h);

  // Writing permitted: the created file may be read and written; reading
  // alone: it is created read-only.
  struct stat status {};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  EXPECT_NE(status.st_mode & S_IWUSR, 0u);
  EXPECT_NE(status.st_mode & S_IRUSR, 0u);
  const std::string read_only = (dir / "r").string();
  h = kernel_open_file(read_only.c_str(), kernel_open_read_write_create, kernel_permit_reading);
  ASSERT_GE(h, 0);
  kernel_close_file(h);
  ASSERT_EQ(::stat(read_only.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH), 0u);
  EXPECT_NE(status.st_mode & S_IRUSR, 0u);

  EXPECT_EQ(kernel_open_file(nullptr, kernel_open_read_only, kernel_permit_reading), -1);
  // Windows deletes no read-only file.
  std::filesystem::permissions(read_only, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  std::filesystem::remove_all(dir);
}

#if !defined(_WIN32)
// Only a regular file can keep old bytes after a write; a pipe or a device
// has no end to cut, and a whole write to one is a whole write.
TEST(KernelFiles, AWholeWriteToAPipeOrADeviceSucceeds) {
  const std::uint8_t bytes[5] = {1, 2, 3, 4, 5};
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  EXPECT_EQ(kernel_write_file(ends[1], bytes, 5), 5) << "pipe";
  std::uint8_t back[8] = {};
  EXPECT_EQ(kernel_read_file(ends[0], back, 5), 5);
  EXPECT_EQ(back[4], 5);
  kernel_close_file(ends[0]);
  kernel_close_file(ends[1]);

  const std::int32_t h =
      kernel_open_file("/dev/null", kernel_open_read_write_create, kernel_permit_writing);
  ASSERT_GE(h, 0);
  EXPECT_EQ(kernel_write_file(h, bytes, 5), 5) << "/dev/null";
  kernel_close_file(h);
}
#endif

// The palettes live in the stand-in's table, keyed by the bitmap_info's
// address; the caller's record, a bare bitmap_info here, is only read.
TEST(KernelPalette, KeepsPalettesOfItsOwnByTheBitmapsAddress) {
  bitmap_info bitmaps[2]{};
  for (bitmap_info& b : bitmaps) b.colour_count = 16;
  palette_entry read[abic::kernel_palette_capacity] = {};
  abic::kernel_palette_forget(&bitmaps[0]);
  abic::kernel_palette_forget(&bitmaps[1]);
  EXPECT_EQ(abic::kernel_palette_read(&bitmaps[0], read, 16), 0) << "none set yet";

  ASSERT_EQ(kernel_fill_palette(&bitmaps[0]), 1);
  ASSERT_EQ(abic::kernel_palette_read(&bitmaps[0], read, 16), 16);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(read[i].red, 17 * i);
    EXPECT_EQ(read[i].green, 17 * i);
    EXPECT_EQ(read[i].blue, 17 * i);
    EXPECT_EQ(read[i].zero, 0);
  }
  EXPECT_EQ(abic::kernel_palette_read(&bitmaps[0], read, 15), 0) << "no room for 16";
  EXPECT_EQ(abic::kernel_palette_read(&bitmaps[1], read, 16), 0) << "another bitmap's";

  const palette_entry two[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
  ASSERT_EQ(kernel_set_palette(&bitmaps[1], two, 2), 1);
  ASSERT_EQ(abic::kernel_palette_read(&bitmaps[1], read, 16), 2);
  EXPECT_EQ(read[1].blue, 6);
  EXPECT_EQ(abic::kernel_palette_read(&bitmaps[0], read, 16), 16) << "kept beside it";
  ASSERT_EQ(kernel_set_palette(&bitmaps[0], two, 2), 1);
  EXPECT_EQ(abic::kernel_palette_read(&bitmaps[0], read, 16), 2) << "set again, replaced";

  bitmaps[0].colour_count = 17;
  EXPECT_NE(kernel_fill_palette(&bitmaps[0]), 1) << "more levels than a palette holds";
  EXPECT_NE(kernel_set_palette(&bitmaps[0], two, 0), 1);
  EXPECT_EQ(bitmaps[0].colour_count, 17);
  EXPECT_EQ(bitmaps[1].colour_count, 16);

  abic::kernel_palette_forget(&bitmaps[0]);
  EXPECT_EQ(abic::kernel_palette_read(&bitmaps[0], read, 16), 0);
  abic::kernel_palette_forget(&bitmaps[1]);
}

// A full table gives the slot set longest ago to a new bitmap.
TEST(KernelPalette, ANewBitmapTakesTheSlotSetLongestAgoWhenTheTableIsFull) {
  std::vector<bitmap_info> bitmaps(abic::kernel_palette_slots + 1);
  const palette_entry one[1] = {{9, 9, 9, 0}};
  for (bitmap_info& b : bitmaps) ASSERT_EQ(kernel_set_palette(&b, one, 1), 1);
  palette_entry read[1] = {};
  EXPECT_EQ(abic::kernel_palette_read(&bitmaps.front(), read, 1), 0);
  for (std::size_t i = 1; i < bitmaps.size(); ++i) {
    EXPECT_EQ(abic::kernel_palette_read(&bitmaps[i], read, 1), 1) << i;
  }
  for (const bitmap_info& b : bitmaps) abic::kernel_palette_forget(&b);
}

TEST(KernelRows, DeliverTheBitmapsRowsAtItsOwnDepth) {
  abic::host_bitmap bitmap = abic::host_bitmap_make(9, 3, 1);
  for (std::size_t i = 0; i < bitmap.pixels.size(); ++i) {
    bitmap.pixels[i] = static_cast<std::uint8_t>(i + 1);
  }
  bitmap_info* row_info = nullptr;
  std::uint8_t* row_buffer = nullptr;
  row_state* state = nullptr;
  std::int32_t param = 7;

  EXPECT_EQ(
      abic::kernel_begin_rows(&bitmap.info, &row_info, 4, &param, &row_buffer, 1, 0, 0, &state),
      -27)
      << "no depth conversion";
  EXPECT_EQ(state, nullptr);
  abic::kernel_end_rows(&bitmap.info, &row_info, &param, &row_buffer, &state);

  ASSERT_EQ(
      abic::kernel_begin_rows(&bitmap.info, &row_info, 1, &param, &row_buffer, 1, 0, 0, &state), 1);
  EXPECT_EQ(row_info->width, 9);
  EXPECT_EQ(row_info->height, 3);
  EXPECT_EQ(row_info->bytes_per_line, 4);
  EXPECT_EQ(state->zero_brightness, 255) << "value 0 is white: rows are stored as they are";
  ASSERT_EQ(abic::kernel_get_row(&bitmap.info, row_info, row_buffer, 2, 1, param, 0, 0, state), 1);
  EXPECT_EQ(row_buffer[0], 9);
  EXPECT_EQ(row_buffer[3], 12);
  EXPECT_EQ(abic::kernel_get_row(&bitmap.info, row_info, row_buffer, 3, 1, param, 0, 0, state), 0);
  abic::kernel_end_rows(&bitmap.info, &row_info, &param, &row_buffer, &state);
  EXPECT_EQ(row_info, nullptr);
  EXPECT_EQ(row_buffer, nullptr);
  EXPECT_EQ(state, nullptr);

  bitmap.palette[0] = palette_entry{0, 0, 0, 0};
  ASSERT_EQ(
      abic::kernel_begin_rows(&bitmap.info, &row_info, 1, &param, &row_buffer, 1, 0, 0, &state), 1);
  EXPECT_LT(state->zero_brightness, 127) << "value 0 is black: the save inverts";
  abic::kernel_end_rows(&bitmap.info, &row_info, &param, &row_buffer, &state);
}

}  // namespace
