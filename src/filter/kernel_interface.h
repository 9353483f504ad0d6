#ifndef ABIC_FILTER_KERNEL_INTERFACE_H
#define ABIC_FILTER_KERNEL_INTERFACE_H

// The host imaging kernel as the filter sees it: the parts of its records
// that the filter reads or writes, and the operations it calls.  Nothing else
// of the kernel is declared here; the bytes marked kernel_private belong to
// the kernel and only keep the filter's fields at the kernel's offsets.
//
// The offsets are the kernel's on its 32-bit targets, where a pointer takes 4
// bytes, and are checked there at compile time.  On 64-bit targets the same
// fields follow in the same order with native pointers, and the private gaps
// keep their sizes, so one declaration serves both.
//
// The records and operations have C linkage and C layouts, as the kernel is
// a C library; they live in the global namespace because the public header
// names the request records as `struct load_request` and `struct
// save_request`.

#include <cstddef>
#include <cstdint>

// The kernel's description of a bitmap.  Its fields are 32 bits wide on every
// target.
struct bitmap_info {
  std::uint8_t kernel_private_0[12];
  std::int32_t width;           // pixels per row
  std::int32_t height;          // rows
  std::int32_t bits_per_pixel;  // 1 or 4 for an ABIC file
  std::int32_t bytes_per_line;  // bytes from the start of one row to the next
  std::uint8_t kernel_private_28[12];
  std::int32_t colour_count;  // palette entries; the load writes it
  std::uint8_t kernel_private_44[4];
  std::int32_t row_order;  // bitmap_row_order_reversed, or the stream's order
};

// Row indices that run opposite to the stream's lines: the stream's first
// line is the bitmap's row height - 1.
constexpr std::int32_t bitmap_row_order_reversed = 4;

// The kernel's record of an open file; the filter reads its format code.
struct file_info {
  std::uint8_t kernel_private_0[4];
  std::int32_t format_code;
};

// The kernel's two format codes for ABIC files, treated alike.
constexpr std::int32_t file_format_abic = 185;
constexpr std::int32_t file_format_abic_alternate = 186;

// The kernel's per-delivery record that begin_rows hands out.  The one byte
// the filter reads says how the kernel's 1-bit rows look: below 127 the rows
// give value 0 to the dark colour, so the save inverts them to store value 0
// as white, which is how the load shows it.
struct row_state {
  std::uint8_t kernel_private_0[10];
  std::uint8_t zero_brightness;
};

// One palette entry: three colour bytes and a zero byte.
struct palette_entry {
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;
  std::uint8_t zero;
};

// Receives one decoded row of a load; returns 1 to go on, anything else
// stops the load with that result.
using row_callback_function = std::int32_t (*)(file_info* file, bitmap_info* bitmap,
                                               std::uint8_t* row, std::int32_t flags,
                                               std::int32_t row_index, std::int32_t row_count,
                                               std::uint32_t callback_data);

// The flags of a delivered row: always row_flags_always, plus the first and
// last marks (a one-row bitmap gives 15).
constexpr std::int32_t row_flags_always = 3;
constexpr std::int32_t row_flag_first = 4;
constexpr std::int32_t row_flag_last = 8;

// Prepares a save's row delivery: fills in *row_info (the rows' own
// description), *row_buffer (bytes_per_line bytes that get_row fills) and
// *state.  Returns 1 or more when ready, less than 1 as a failure code.
using begin_rows_function = std::int32_t (*)(bitmap_info* bitmap, bitmap_info** row_info,
                                             std::int32_t bits_per_pixel, std::int32_t* row_param_1,
                                             std::uint8_t** row_buffer, std::int32_t row_count,
                                             std::int32_t row_param_2, std::int32_t row_param_3,
                                             row_state** state);

// Puts row `row_index` of the bitmap, at the bits per pixel asked of
// begin_rows, into row_buffer.  Returns 1, or anything else as a failure code.
using get_row_function = std::int32_t (*)(bitmap_info* bitmap, bitmap_info* row_info,
                                          std::uint8_t* row_buffer, std::int32_t row_index,
                                          std::int32_t row_count, std::int32_t row_param_1,
                                          std::int32_t row_param_2, std::int32_t row_param_3,
                                          row_state* state);

// Releases what begin_rows handed out; called once after every begin_rows,
// also one that failed.
using end_rows_function = void (*)(bitmap_info* bitmap, bitmap_info** row_info,
                                   std::int32_t* row_param_1, std::uint8_t** row_buffer,
                                   row_state** state);

// The requests are packed: the kernel places some fields at offsets that are
// no multiple of their size.  Member names repeat the kernel's, so the types
// are written with :: where a member of the same name hides them.
#pragma pack(push, 1)

struct load_request {
  const char* file_name;       // null is refused
  ::bitmap_info* bitmap_info;  // the bitmap being loaded
  std::uint8_t kernel_private_8[4];
  row_callback_function row_callback;
  std::uint32_t callback_data;  // handed back to row_callback unchanged
  std::uint8_t kernel_private_20[68];
  ::file_info* file_info;
};

struct save_request {
  const char* file_name;
  ::bitmap_info* bitmap_info;   // the bitmap to save
  std::int32_t bits_per_pixel;  // of the file: 1 or 4
  std::uint8_t kernel_private_12[4];
  std::int32_t row_param_1;  // receives what begin_rows leaves in it
  std::int32_t row_param_2;
  std::int32_t row_param_3;
  std::uint8_t kernel_private_28[1666];
  begin_rows_function begin_rows;
  end_rows_function end_rows;
  get_row_function get_row;
};

#pragma pack(pop)

static_assert(offsetof(bitmap_info, width) == 12);
static_assert(offsetof(bitmap_info, height) == 16);
static_assert(offsetof(bitmap_info, bits_per_pixel) == 20);
static_assert(offsetof(bitmap_info, bytes_per_line) == 24);
static_assert(offsetof(bitmap_info, colour_count) == 40);
static_assert(offsetof(bitmap_info, row_order) == 48);
static_assert(offsetof(file_info, format_code) == 4);
static_assert(offsetof(row_state, zero_brightness) == 10);
static_assert(sizeof(palette_entry) == 4);

// The requests' offsets hold exactly where pointers take 4 bytes.
constexpr bool kernel_pointers_are_32_bit = sizeof(void*) == 4;
static_assert(!kernel_pointers_are_32_bit || offsetof(load_request, file_name) == 0);
static_assert(!kernel_pointers_are_32_bit || offsetof(load_request, bitmap_info) == 4);
static_assert(!kernel_pointers_are_32_bit || offsetof(load_request, row_callback) == 12);
static_assert(!kernel_pointers_are_32_bit || offsetof(load_request, callback_data) == 16);
static_assert(!kernel_pointers_are_32_bit || offsetof(load_request, file_info) == 88);
static_assert(!kernel_pointers_are_32_bit || offsetof(save_request, file_name) == 0);
static_assert(!kernel_pointers_are_32_bit || offsetof(save_request, bitmap_info) == 4);
static_assert(!kernel_pointers_are_32_bit || offsetof(save_request, bits_per_pixel) == 8);
static_assert(!kernel_pointers_are_32_bit || offsetof(save_request, row_param_1) == 16);
static_assert(!kernel_pointers_are_32_bit || offsetof(save_request, row_param_2) == 20);
static_assert(!kernel_pointers_are_32_bit || offsetof(save_request, row_param_3) == 24);
static_assert(!kernel_pointers_are_32_bit || offsetof(save_request, begin_rows) == 0x69E);
static_assert(!kernel_pointers_are_32_bit || offsetof(save_request, end_rows) == 0x6A2);
static_assert(!kernel_pointers_are_32_bit || offsetof(save_request, get_row) == 0x6A6);

// The kernel's operations.  Flags, permissions and origins have the values
// of the C runtime's file calls.
constexpr std::int32_t kernel_open_read_only = 0x0000;          // _O_RDONLY
constexpr std::int32_t kernel_open_read_write_create = 0x0102;  // _O_RDWR | _O_CREAT
constexpr std::int32_t kernel_permit_reading = 0x0100;          // _S_IREAD
constexpr std::int32_t kernel_permit_writing = 0x0080;          // _S_IWRITE
constexpr std::int32_t kernel_seek_from_start = 0;              // SEEK_SET
constexpr std::int32_t kernel_seek_from_end = 2;                // SEEK_END

extern "C" {

// A handle, or -1 when the file cannot be opened (or created).
std::int32_t kernel_open_file(const char* file_name, std::int32_t open_flags,
                              std::int32_t permission);
// The new position counted from the file's start, or -1.
std::int32_t kernel_seek_file(std::int32_t handle, std::int32_t distance, std::int32_t origin);
// The number of bytes read or written (-1 on an error).
std::int32_t kernel_read_file(std::int32_t handle, void* buffer, std::int32_t count);
std::int32_t kernel_write_file(std::int32_t handle, const void* buffer, std::int32_t count);
void kernel_close_file(std::int32_t handle);

// The kernel's allocator: null when no memory is available.
void* kernel_alloc(std::int32_t bytes);
void kernel_free(void* block);

// Set the bitmap's palette: `count` given entries, or the kernel's own
// colour_count levels.  1 when set; anything else is a failure code.
std::int32_t kernel_set_palette(bitmap_info* bitmap, const palette_entry* entries,
                                std::int32_t count);
std::int32_t kernel_fill_palette(bitmap_info* bitmap);

}  // extern "C"

#endif
