// The kernel's palette operations on host bitmaps.

#include <cstdint>

#include "filter/kernel_interface.h"
#include "platform/kernel/host_bitmap.h"

namespace {

// The host's failure result of a palette operation.
constexpr std::int32_t palette_refused = 0;

}  // namespace

extern "C" std::int32_t kernel_set_palette(bitmap_info* bitmap, const palette_entry* entries,
                                           std::int32_t count) {
  if (bitmap == nullptr || entries == nullptr || count < 1 || count > abic::host_palette_capacity) {
    return palette_refused;
  }
  abic::host_bitmap* host = abic::host_bitmap_of(bitmap);
  for (std::int32_t i = 0; i < count; ++i) host->palette[i] = entries[i];
  host->palette_size = count;
  return 1;
}

// colour_count gray levels, evenly spaced from black (entry 0) to white.
extern "C" std::int32_t kernel_fill_palette(bitmap_info* bitmap) {
  if (bitmap == nullptr) return palette_refused;
  const std::int32_t count = bitmap->colour_count;
  if (count < 2 || count > abic::host_palette_capacity) return palette_refused;
  abic::host_bitmap* host = abic::host_bitmap_of(bitmap);
  for (std::int32_t i = 0; i < count; ++i) {
    const auto level = static_cast<std::uint8_t>(255 * i / (count - 1));
    host->palette[i] = palette_entry{level, level, level, 0};
  }
  host->palette_size = count;
  return 1;
}
