/*
 * Stands in for the imaging kernel with files, memory blocks, palettes and rows kept in one shared
 * test_kernel. Each kernel function first records its call as text, then applies any failure or
 * odd result the test has set, and otherwise acts on the in-memory state. Misuse, such as an
 * unknown handle or block, is added to faults instead of stopping the test, and unreleased()
 * reports it together with whatever is still held. Tests call reset_kernel to start from a fresh
 * state.
 */
#include "support/test_kernel.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace abic_test {
namespace {

// Created by the first kernel() call and replaced by reset_kernel, so a reference taken from
// kernel() must not be used after a reset.
test_kernel* current = nullptr;

// The cast makes negative values print as their 32-bit pattern: -1 becomes 0xffffffff.
std::string hex(std::int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value));
  return text;
}

// Built by appending: GCC 12 warns wrongly (-Wrestrict) on "literal" + string.
std::string text_of(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text.append(part);
  return text;
}

std::string handle_name(std::int32_t handle) { return text_of({"h", std::to_string(handle)}); }

std::string join(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

// Addresses become names at the moment of the call, so the text keeps the name that was valid
// then.
void record(const std::string& function, const std::vector<std::string>& args) {
  kernel().calls.push_back(function + "(" + join(args) + ")");
}

// Callers must ask this before file_of, whose at() throws for a handle that is not open.
bool is_open(std::int32_t handle) {
  test_kernel& k = kernel();
  if (k.open_files.count(handle) != 0) return true;
  k.faults.push_back("use of handle " + std::to_string(handle) + ", which is not open");
  return false;
}

// Bytes are kept by file name, not by handle, so two handles open on one name see each other's
// writes.
std::vector<std::uint8_t>& file_of(std::int32_t handle) {
  test_kernel& k = kernel();
  return k.files[k.open_files.at(handle)];
}

// The save's variables must still hold what begin_rows handed out.
template <typename T>
void expect_handed_out(const char* what, T* variable_value, T* handed_out) {
  if (variable_value != handed_out) {
    kernel().faults.push_back(std::string("end_rows: the ") + what +
                              " variable does not hold what begin_rows handed out");
  }
}

}  // namespace

// Real addresses never enter the text, so recorded calls can be compared with fixed strings.
std::string test_kernel::name_of(const void* address) const {
  if (address == nullptr) return "null";
  const auto found = names_.find(address);
  return found != names_.end() ? found->second : "ptr";
}

// Returns an empty string when nothing is left over and no fault was recorded.
std::string test_kernel::unreleased() const {
  std::vector<std::string> left;
  for (const auto& [handle, file] : open_files) left.push_back("open " + file);
  for (const void* block : live_blocks) left.push_back("unfreed " + name_of(block));
  // A refused begin_rows is counted too, so a save has to call end_rows even after a begin_rows
  // that failed.
  if (end_rows_calls != begin_rows_calls) {
    left.push_back(std::to_string(begin_rows_calls) + " begin_rows, " +
                   std::to_string(end_rows_calls) + " end_rows");
  }
  left.insert(left.end(), faults.begin(), faults.end());
  return join(left);
}

// Matches by prefix: "kernel_free" counts every free, while "kernel_free(block1" also counts
// block10. Close the bracket to count one block alone.
std::int32_t test_kernel::count(const std::string& call_prefix) const {
  return static_cast<std::int32_t>(std::count_if(calls.begin(), calls.end(), [&](const auto& c) {
    return c.compare(0, call_prefix.size(), call_prefix) == 0;
  }));
}

test_kernel& kernel() {
  if (current == nullptr) current = new test_kernel();
  return *current;
}

void reset_kernel() {
  // The set holds bare addresses, so deleting the test_kernel would not free the blocks
  // themselves.
  for (const void* block : kernel().live_blocks) std::free(const_cast<void*>(block));
  delete current;
  current = new test_kernel();
}

std::int32_t test_row_callback(file_info* file, bitmap_info* bitmap, std::uint8_t* row,
                               std::int32_t flags, std::int32_t row_index, std::int32_t row_count,
                               std::uint32_t callback_data) {
  test_kernel& k = kernel();
  record("row_callback", {k.name_of(file), k.name_of(bitmap), k.name_of(row), std::to_string(flags),
                          std::to_string(row_index), std::to_string(row_count),
                          hex(static_cast<std::int32_t>(callback_data))});
  delivered_row delivered{flags, row_index, row_count, callback_data, {}};
  // The row is the load's row buffer, a block of this kernel's: its size is
  // known here, whatever the bitmap_info says by now.
  const auto block = k.block_bytes.find(row);
  // The lookup succeeds only for the start address of a live block; for any other pointer the
  // bitmap's own bytes_per_line decides.
  const std::int32_t row_bytes = block != k.block_bytes.end() ? block->second : bitmap->bytes_per_line;
  // The bytes are copied, so the load may reuse its buffer for the next row without changing what
  // was recorded.
  if (row_bytes > 0) delivered.bytes.assign(row, row + row_bytes);
  k.delivered.push_back(delivered);
  return row_index == k.stop_at_row ? k.stop_result : 1;
}

std::int32_t test_begin_rows(bitmap_info* bitmap, bitmap_info** row_info,
                             std::int32_t bits_per_pixel, std::int32_t* row_param_1,
                             std::uint8_t** row_buffer, std::int32_t row_count,
                             std::int32_t row_param_2, std::int32_t row_param_3,
                             row_state** state) {
  test_kernel& k = kernel();
  // Recorded before row_param_1 is overwritten below, so the text shows the value the caller
  // passed in.
  record("begin_rows", {k.name_of(bitmap), k.name_of(row_info), std::to_string(bits_per_pixel),
                        text_of({"&", std::to_string(*row_param_1)}), k.name_of(row_buffer),
                        std::to_string(row_count), std::to_string(row_param_2),
                        std::to_string(row_param_3), k.name_of(state)});
  ++k.begin_rows_calls;
  *row_param_1 = k.row_param_1_after_begin;
  // A refusal leaves the caller's three pointers untouched, and test_end_rows then expects them to
  // be null, so the caller must have cleared them beforehand.
  if (k.begin_rows_result < 1) return k.begin_rows_result;
  // The save gets a copy, so anything it writes there leaves the test's own row_info as
  // configured.
  k.row_info_storage = k.row_info;
  k.row_buffer_storage.assign(static_cast<std::size_t>(std::max(k.row_info.bytes_per_line, 0)), 0);
  k.state_storage = row_state{};
  k.state_storage.zero_brightness = k.zero_brightness;
  // Named only after the buffer has been sized, since assign can move its data to another address.
  k.name(&k.row_info_storage, "row_info");
  k.name(k.row_buffer_storage.data(), "row_buffer");
  k.name(&k.state_storage, "row_state");
  *row_info = &k.row_info_storage;
  *row_buffer = k.row_buffer_storage.data();
  *state = &k.state_storage;
  return k.begin_rows_result;
}

std::int32_t test_get_row(bitmap_info* bitmap, bitmap_info* row_info, std::uint8_t* row_buffer,
                          std::int32_t row_index, std::int32_t row_count, std::int32_t row_param_1,
                          std::int32_t row_param_2, std::int32_t row_param_3, row_state* state) {
  test_kernel& k = kernel();
  record("get_row",
         {k.name_of(bitmap), k.name_of(row_info), k.name_of(row_buffer), std::to_string(row_index),
          std::to_string(row_count), std::to_string(row_param_1), std::to_string(row_param_2),
          std::to_string(row_param_3), k.name_of(state)});
  ++k.get_row_calls;
  k.rows_asked.push_back(row_index);
  // Calls are counted from 1, so a value of 3 fails the third call, whichever row it asks for; 0
  // fails none. The asked row is already in rows_asked.
  if (k.get_row_calls == k.fail_get_row_at) return k.get_row_failure;
  if (row_index < 0 || static_cast<std::size_t>(row_index) >= k.rows.size()) {
    k.faults.push_back("get_row for row " + std::to_string(row_index) + ", which is not there");
    return 0;
  }
  const std::vector<std::uint8_t>& row = k.rows[static_cast<std::size_t>(row_index)];
  // A row longer than the buffer is cut; after a shorter one, the rest of the buffer keeps its
  // earlier bytes.
  const std::size_t n = std::min(row.size(), k.row_buffer_storage.size());
  if (n > 0) std::memcpy(row_buffer, row.data(), n);
  // The brightness list is indexed by call, not by row: the third call takes entry 2 even if it
  // asks for row 0. Past the end of the list the common zero_brightness applies.
  const auto call = static_cast<std::size_t>(k.get_row_calls - 1);
  state->zero_brightness =
      call < k.zero_brightness_by_row.size() ? k.zero_brightness_by_row[call] : k.zero_brightness;
  return 1;
}

void test_end_rows(bitmap_info* bitmap, bitmap_info** row_info, std::int32_t* row_param_1,
                   std::uint8_t** row_buffer, row_state** state) {
  test_kernel& k = kernel();
  record("end_rows",
         {k.name_of(bitmap), k.name_of(row_info), text_of({"&", std::to_string(*row_param_1)}),
          k.name_of(row_buffer), k.name_of(state)});
  ++k.end_rows_calls;
  // Worked out from begin_rows_result again, so a test must not change that setting between begin
  // and end.
  const bool handed_out = k.begin_rows_result >= 1;
  expect_handed_out("row_info", *row_info, handed_out ? &k.row_info_storage : nullptr);
  expect_handed_out("row_buffer", *row_buffer, handed_out ? k.row_buffer_storage.data() : nullptr);
  expect_handed_out("row_state", *state, handed_out ? &k.state_storage : nullptr);
  *row_info = nullptr;
  *row_buffer = nullptr;
  *state = nullptr;
}

}  // namespace abic_test

using abic_test::kernel;
using abic_test::record;

extern "C" std::int32_t kernel_open_file(const char* file_name, std::int32_t open_flags,
                                         std::int32_t permission) {
  abic_test::test_kernel& k = kernel();
  record("kernel_open_file", {file_name == nullptr ? "null" : file_name, abic_test::hex(open_flags),
                              abic_test::hex(permission)});
  if (k.refuse_open || file_name == nullptr) return -1;
  // Without this flag a missing file is refused. With it a missing file starts empty, but an
  // existing one keeps its bytes: nothing is truncated.
  const bool create = (open_flags & 0x100) != 0;
  if (!create && k.files.count(file_name) == 0) return -1;
  k.files[file_name];  // created when missing
  // Numbers only go up and are not reused after a close, so use of an old handle is still noticed
  // when the file has been opened again.
  const std::int32_t handle = k.next_handle++;
  k.open_files[handle] = file_name;
  k.positions[handle] = 0;
  return handle;
}

extern "C" std::int32_t kernel_seek_file(std::int32_t handle, std::int32_t distance,
                                         std::int32_t origin) {
  abic_test::test_kernel& k = kernel();
  record("kernel_seek_file",
         {abic_test::handle_name(handle), std::to_string(distance), std::to_string(origin)});
  if (!abic_test::is_open(handle)) return -1;
  const auto size = static_cast<std::int64_t>(abic_test::file_of(handle).size());
  if (origin == kernel_seek_from_end) {
    // Returns the test's value without moving the position.
    if (k.report_seek_end) return k.seek_end_result;
    k.positions[handle] = size + distance;
  } else {
    // Every origin other than the end is treated as the start of the file.
    if (k.fail_seek_to_start) return -1;
    k.positions[handle] = distance;
  }
  return static_cast<std::int32_t>(k.positions[handle]);
}

extern "C" std::int32_t kernel_read_file(std::int32_t handle, void* buffer, std::int32_t count) {
  abic_test::test_kernel& k = kernel();
  record("kernel_read_file",
         {abic_test::handle_name(handle), k.name_of(buffer), std::to_string(count)});
  if (!abic_test::is_open(handle)) return -1;
  const std::vector<std::uint8_t>& file = abic_test::file_of(handle);
  const std::int64_t position = k.positions[handle];
  const std::int64_t available =
      std::max<std::int64_t>(0, static_cast<std::int64_t>(file.size()) - position);
  // With 10 bytes in the file, position 6, count 8 and a shortfall of 1, 4 bytes are available and
  // 3 are read. A position past the end, or a negative count, gives 0.
  const std::int64_t got =
      std::max<std::int64_t>(0, std::min<std::int64_t>(count, available) - k.read_shortfall);
  if (got > 0) std::memcpy(buffer, file.data() + position, static_cast<std::size_t>(got));
  k.positions[handle] += got;
  return static_cast<std::int32_t>(got);
}

extern "C" std::int32_t kernel_write_file(std::int32_t handle, const void* buffer,
                                          std::int32_t count) {
  abic_test::test_kernel& k = kernel();
  record("kernel_write_file",
         {abic_test::handle_name(handle), k.name_of(buffer), std::to_string(count)});
  if (!abic_test::is_open(handle)) return -1;
  std::vector<std::uint8_t>& file = abic_test::file_of(handle);
  // A shortfall of 30 on a count of 100 stores 70 bytes and returns 70, as a full disk would.
  const std::int64_t taken = std::max<std::int64_t>(0, std::int64_t{count} - k.write_shortfall);
  const auto position = static_cast<std::size_t>(k.positions[handle]);
  // The file only grows: a write inside it replaces bytes and keeps the tail, and a write past the
  // end fills the gap with zeros.
  if (file.size() < position + static_cast<std::size_t>(taken)) {
    file.resize(position + static_cast<std::size_t>(taken));
  }
  if (taken > 0) std::memcpy(file.data() + position, buffer, static_cast<std::size_t>(taken));
  k.positions[handle] += taken;
  k.bytes_written += taken;
  return static_cast<std::int32_t>(taken);
}

extern "C" void kernel_close_file(std::int32_t handle) {
  abic_test::test_kernel& k = kernel();
  record("kernel_close_file", {abic_test::handle_name(handle)});
  if (!abic_test::is_open(handle)) return;
  // Only the handle goes; the contents stay in files, so a test can inspect them or open the file
  // again.
  k.open_files.erase(handle);
}

extern "C" void* kernel_alloc(std::int32_t bytes) {
  abic_test::test_kernel& k = kernel();
  record("kernel_alloc", {std::to_string(bytes)});
  ++k.alloc_calls;
  // Counted from 1, like the failing get_row, with refused calls included.
  if (k.alloc_calls == k.fail_alloc_at) return nullptr;
  if (bytes < 0) {
    k.faults.push_back("kernel_alloc of " + std::to_string(bytes) + " bytes");
    return nullptr;
  }
  // A request for 0 bytes gets a real block, so that its result cannot be taken for a failure;
  // block_bytes still says 0.
  void* block = std::malloc(bytes == 0 ? 1 : static_cast<std::size_t>(bytes));
  k.live_blocks.insert(block);
  k.block_bytes[block] = bytes;
  // The number is that of the call, so when the second call fails the next block is block3.
  k.name(block, abic_test::text_of({"block", std::to_string(k.alloc_calls)}));
  return block;
}

extern "C" void kernel_free(void* block) {
  abic_test::test_kernel& k = kernel();
  record("kernel_free", {k.name_of(block)});
  k.block_bytes.erase(block);
  // A second free of a block, or a free of null, finds nothing in the set and ends as a fault,
  // before std::free can be reached.
  if (k.live_blocks.erase(block) == 0) {
    k.faults.push_back("kernel_free of " + k.name_of(block) + ", which is not allocated");
    return;
  }
  std::free(block);
}

extern "C" std::int32_t kernel_set_palette(bitmap_info* bitmap, const palette_entry* entries,
                                           std::int32_t count) {
  abic_test::test_kernel& k = kernel();
  std::string colours;
  for (std::int32_t i = 0; i < count; ++i) {
    char text[16];
    // Each entry gives eight digits, so red 255 with the rest 0 reads ff000000; with the space and
    // the final zero that takes 10 of the 16 characters.
    std::snprintf(text, sizeof text, "%s%02x%02x%02x%02x", i == 0 ? "" : " ", entries[i].red,
                  entries[i].green, entries[i].blue, entries[i].zero);
    colours += text;
  }
  record("kernel_set_palette", {k.name_of(bitmap), colours, std::to_string(count)});
  // Replaces the previous palette, so only the last one set is kept; the earlier ones remain in
  // the recorded calls.
  k.palette.assign(entries, entries + count);
  // Runs after the recording and before the return, so a test can alter the bitmap_info in the
  // middle of a load.
  if (k.change_bitmap_at_palette != nullptr) k.change_bitmap_at_palette(bitmap);
  return k.palette_result;
}

extern "C" std::int32_t kernel_fill_palette(bitmap_info* bitmap) {
  abic_test::test_kernel& k = kernel();
  record("kernel_fill_palette", {k.name_of(bitmap)});
  // Taken before the hook below, which may change the count.
  k.colour_count_at_fill = bitmap->colour_count;
  if (k.change_bitmap_at_palette != nullptr) k.change_bitmap_at_palette(bitmap);
  return k.palette_result;
}
