#ifndef ABIC_TESTS_SUPPORT_TEST_KERNEL_H
#define ABIC_TESTS_SUPPORT_TEST_KERNEL_H

// A recording imaging kernel for the filter's tests, linked in place of the
// host kernel: the filter calls the kernel's operations by name, so a test
// program that links this file instead of src/platform/kernel gets every
// call.  No mutable dispatch table is needed in the library, and the filter
// runs exactly the code it runs against the host.
//
// Files live in memory.  Every call is recorded as one line, its arguments
// written as the kernel knows them: blocks from kernel_alloc as block1,
// block2, ...; handles as h3, h4, ...; the records a test registers under
// their names; anything else as "ptr", or "null".  Faults are set before the
// call; counts of what is still held show that everything was released.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "filter/kernel_interface.h"

namespace abic_test {

struct delivered_row {
  std::int32_t flags;
  std::int32_t row_index;
  std::int32_t row_count;
  std::uint32_t callback_data;
  std::vector<std::uint8_t> bytes;
};

struct test_kernel {
  // -- files: name -> bytes
  std::map<std::string, std::vector<std::uint8_t>> files;

  // -- faults
  bool refuse_open = false;
  bool report_seek_end = false;  // the seek to the end gives seek_end_result
  std::int32_t seek_end_result = 0;
  bool fail_seek_to_start = false;
  std::int32_t read_shortfall = 0;   // bytes a read gives fewer than it could
  std::int32_t write_shortfall = 0;  // bytes a write takes fewer than asked
  std::int64_t fail_alloc_at = 0;    // 1-based kernel_alloc call that gives null
  std::int32_t palette_result = 1;
  // A kernel that rewrites the bitmap_info while it sets the palette.
  void (*change_bitmap_at_palette)(bitmap_info*) = nullptr;

  // -- the load's row callback
  std::int32_t stop_at_row = -1;  // this row's callback gives stop_result
  std::int32_t stop_result = 0;

  // -- the save's row functions deliver `rows` (by the bitmap's row index)
  std::int32_t begin_rows_result = 1;
  std::int32_t row_param_1_after_begin = 0x5EED;
  bitmap_info row_info{};  // what begin_rows hands out
  std::vector<std::vector<std::uint8_t>> rows;
  std::uint8_t zero_brightness = 255;
  std::vector<std::uint8_t> zero_brightness_by_row;  // per get_row call, if given
  std::int32_t fail_get_row_at = 0;                  // 1-based get_row call
  std::int32_t get_row_failure = -3;

  // -- what happened
  std::vector<std::string> calls;
  std::vector<delivered_row> delivered;
  std::vector<std::int32_t> rows_asked;
  std::vector<palette_entry> palette;  // as last set
  std::int32_t colour_count_at_fill = 0;
  std::int64_t bytes_written = 0;
  std::vector<std::string> faults;  // misuse the kernel noticed

  // -- what is held
  std::map<std::int32_t, std::string> open_files;  // handle -> name
  std::set<const void*> live_blocks;
  std::map<const void*, std::int32_t> block_bytes;  // the size each live block was asked with
  std::int32_t begin_rows_calls = 0;
  std::int32_t end_rows_calls = 0;

  // Names `address` in the record of calls.
  void name(const void* address, const std::string& label) { names_[address] = label; }
  std::string name_of(const void* address) const;

  // Every file closed, every block freed, every begin_rows ended exactly
  // once, and no misuse noticed.  Says what is left when not.
  std::string unreleased() const;

  std::int32_t count(const std::string& call_prefix) const;

  // Internal bookkeeping of the kernel functions.
  std::map<std::int32_t, std::int64_t> positions;
  std::int64_t alloc_calls = 0;
  std::int32_t next_handle = 3;
  std::int32_t get_row_calls = 0;
  std::vector<std::uint8_t> row_buffer_storage;
  bitmap_info row_info_storage{};
  row_state state_storage{};

 private:
  std::map<const void*, std::string> names_;
};

// The kernel the operations use; reset it at the start of every test.
test_kernel& kernel();
void reset_kernel();

// The kernel's functions for the requests' function pointers.
std::int32_t test_row_callback(file_info* file, bitmap_info* bitmap, std::uint8_t* row,
                               std::int32_t flags, std::int32_t row_index, std::int32_t row_count,
                               std::uint32_t callback_data);
std::int32_t test_begin_rows(bitmap_info* bitmap, bitmap_info** row_info,
                             std::int32_t bits_per_pixel, std::int32_t* row_param_1,
                             std::uint8_t** row_buffer, std::int32_t row_count,
                             std::int32_t row_param_2, std::int32_t row_param_3, row_state** state);
std::int32_t test_get_row(bitmap_info* bitmap, bitmap_info* row_info, std::uint8_t* row_buffer,
                          std::int32_t row_index, std::int32_t row_count, std::int32_t row_param_1,
                          std::int32_t row_param_2, std::int32_t row_param_3, row_state* state);
void test_end_rows(bitmap_info* bitmap, bitmap_info** row_info, std::int32_t* row_param_1,
                   std::uint8_t** row_buffer, row_state** state);

}  // namespace abic_test

#endif
