/*
 * Moves single rows between a host_bitmap and the filter. For a save, kernel_begin_rows allocates
 * one row_session and points the caller's three variables into it, kernel_get_row fills the row
 * buffer, and kernel_end_rows deletes the session. For a load, kernel_store_row copies each
 * delivered row into the pixels. Begin, get and store reach the pixels from the bitmap_info
 * through host_bitmap_of, so that info must be the one inside a host_bitmap.
 */
#include "support/kernel_rows.h"

#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "support/host_bitmap.h"

namespace abic {
namespace {

// Everything one delivery hands out, in one record found again from the
// row_state's address, which comes first.
struct row_session {
  row_state state;
  bitmap_info row_info;
  std::vector<std::uint8_t> buffer;
};
static_assert(std::is_standard_layout_v<row_session>,
              "end_rows finds the session from the address of its state");

constexpr std::int32_t rows_unsupported_depth = -27;
constexpr std::int32_t rows_no_memory = -1;
constexpr std::int32_t rows_refused = 0;

}  // namespace

std::int32_t kernel_begin_rows(bitmap_info* bitmap, bitmap_info** row_info,
                               std::int32_t bits_per_pixel, std::int32_t* row_param_1,
                               std::uint8_t** row_buffer, std::int32_t row_count,
                               std::int32_t row_param_2, std::int32_t row_param_3,
                               row_state** state) {
  (void)row_param_1;
  (void)row_param_2;
  (void)row_param_3;
  *row_info = nullptr;
  *row_buffer = nullptr;
  *state = nullptr;
  if (row_count != 1) return rows_refused;
  host_bitmap* source = host_bitmap_of(bitmap);
  if (bits_per_pixel != source->info.bits_per_pixel) return rows_unsupported_depth;

  auto* session = new (std::nothrow) row_session{};
  if (session == nullptr) return rows_no_memory;
  session->row_info = source->info;
  // The buffer gets its final size here, because the caller holds a pointer to its data and a
  // later resize could move it.
  session->buffer.assign(static_cast<std::size_t>(source->info.bytes_per_line), 0);
  session->state.zero_brightness = palette_entry_brightness(source->palette[0]);
  *row_info = &session->row_info;
  *row_buffer = session->buffer.data();
  *state = &session->state;
  return 1;
}

std::int32_t kernel_get_row(bitmap_info* bitmap, bitmap_info* row_info, std::uint8_t* row_buffer,
                            std::int32_t row_index, std::int32_t row_count,
                            std::int32_t row_param_1, std::int32_t row_param_2,
                            std::int32_t row_param_3, row_state* state) {
  (void)row_info;
  (void)row_param_1;
  (void)row_param_2;
  (void)row_param_3;
  (void)state;
  host_bitmap* source = host_bitmap_of(bitmap);
  const std::uint8_t* row = host_bitmap_row(source, row_index);
  if (row == nullptr || row_count != 1) return rows_refused;
  // Copies bytes_per_line bytes, the size the session's buffer was given, so the bitmap's
  // bytes_per_line must not grow between begin and end.
  std::memcpy(row_buffer, row, static_cast<std::size_t>(source->info.bytes_per_line));
  return 1;
}

void kernel_end_rows(bitmap_info* bitmap, bitmap_info** row_info, std::int32_t* row_param_1,
                     std::uint8_t** row_buffer, row_state** state) {
  (void)bitmap;
  (void)row_param_1;
  // The state is the session's first member, so its address is the session's. After a refused
  // begin the variable is null, and deleting null does nothing.
  delete reinterpret_cast<row_session*>(*state);
  *row_info = nullptr;
  *row_buffer = nullptr;
  *state = nullptr;
}

std::int32_t kernel_store_row(file_info* file, bitmap_info* bitmap, std::uint8_t* row,
                              std::int32_t flags, std::int32_t row_index, std::int32_t row_count,
                              std::uint32_t callback_data) {
  (void)file;
  (void)flags;
  (void)callback_data;
  host_bitmap* target = host_bitmap_of(bitmap);
  const std::int32_t index =
      bitmap->row_order == bitmap_row_order_reversed ? bitmap->height - 1 - row_index : row_index;
  std::uint8_t* stored = host_bitmap_row(target, index);
  if (stored == nullptr || row_count != 1) return rows_refused;
  std::memcpy(stored, row, static_cast<std::size_t>(bitmap->bytes_per_line));
  return 1;
}

}  // namespace abic
