/*
 * Runs one fltLoad or fltSave on a host_bitmap, passing the address of its info and the row
 * functions of kernel_rows.h, so that rows move straight between the filter and the bitmap's
 * pixels.
 */
#include "support/host_filter_calls.h"

#include "abic/abic_filter.h"
#include "platform/kernel/kernel_palette.h"
#include "support/kernel_rows.h"

namespace abic {

std::int32_t host_load_file(const char* path, host_bitmap* bitmap, std::int32_t format_code) {
  file_info file{};
  file.format_code = format_code;
  load_request request{};
  request.file_name = path;
  request.bitmap_info = &bitmap->info;
  request.row_callback = &kernel_store_row;
  request.file_info = &file;
  // A palette kept for an earlier bitmap_info at this address is not this one's.
  kernel_palette_forget(&bitmap->info);
  const std::int32_t result = fltLoad(&request);
  const std::int32_t palette_size =
      kernel_palette_read(&bitmap->info, bitmap->palette, host_palette_capacity);
  // A count of 0 or less leaves palette_size as it was, so a load that set no palette does not
  // wipe the size the bitmap came with.
  if (palette_size > 0) bitmap->palette_size = palette_size;
  return result;
}

std::int32_t host_save_file(const char* path, host_bitmap* bitmap) {
  save_request request{};
  request.file_name = path;
  request.bitmap_info = &bitmap->info;
  request.bits_per_pixel = bitmap->info.bits_per_pixel;
  request.begin_rows = &kernel_begin_rows;
  request.end_rows = &kernel_end_rows;
  request.get_row = &kernel_get_row;
  return fltSave(&request);
}

}  // namespace abic
