// The kernel's palette operations: the palettes live in the stand-in's own
// table (kernel_palette.h), never in the caller's records.

#include "platform/kernel/kernel_palette.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>

#include "filter/kernel_interface.h"

namespace abic {
namespace {

// The host's failure result of a palette operation.
constexpr std::int32_t palette_refused = 0;

struct palette_slot {
  const bitmap_info* owner = nullptr;  // null: free
  std::uint64_t set_order = 0;         // larger: set more recently
  std::int32_t count = 0;
  std::array<palette_entry, kernel_palette_capacity> entries{};
};

// Loads run on their callers' threads, so the table is shared between them.
class palette_table {
 public:
  void store(const bitmap_info* owner, const palette_entry* entries, std::int32_t count) {
    const std::lock_guard<std::mutex> hold(lock_);
    palette_slot& slot = slot_for(owner);
    slot.owner = owner;
    slot.set_order = ++last_order_;
    slot.count = count;
    std::copy_n(entries, count, slot.entries.begin());
  }

  std::int32_t read(const bitmap_info* owner, palette_entry* entries, std::int32_t capacity) {
    const std::lock_guard<std::mutex> hold(lock_);
    const palette_slot* slot = find(owner);
    if (slot == nullptr || slot->count > capacity) return 0;
    std::copy_n(slot->entries.begin(), slot->count, entries);
    return slot->count;
  }

  void forget(const bitmap_info* owner) {
    const std::lock_guard<std::mutex> hold(lock_);
    palette_slot* slot = find(owner);
    if (slot != nullptr) *slot = palette_slot{};
  }

 private:
  palette_slot* find(const bitmap_info* owner) {
    for (palette_slot& slot : slots_) {
      if (slot.owner == owner) return &slot;
    }
    return nullptr;
  }

  // The owner's own slot, else a free one, else the one set longest ago
  // (a free slot has set_order 0, so it is taken first).
  palette_slot& slot_for(const bitmap_info* owner) {
    palette_slot* own = find(owner);
    if (own != nullptr) return *own;
    return *std::min_element(slots_.begin(), slots_.end(),
                             [](const palette_slot& a, const palette_slot& b) {
                               return a.set_order < b.set_order;
                             });
  }

  std::mutex lock_;
  std::uint64_t last_order_ = 0;
  std::array<palette_slot, kernel_palette_slots> slots_{};
};

palette_table& palettes() {
  static palette_table table;
  return table;
}

}  // namespace

std::int32_t kernel_palette_read(const bitmap_info* bitmap, palette_entry* entries,
                                 std::int32_t capacity) {
  if (bitmap == nullptr || entries == nullptr) return 0;
  return palettes().read(bitmap, entries, capacity);
}

void kernel_palette_forget(const bitmap_info* bitmap) { palettes().forget(bitmap); }

}  // namespace abic

extern "C" std::int32_t kernel_set_palette(bitmap_info* bitmap, const palette_entry* entries,
                                           std::int32_t count) {
  if (bitmap == nullptr || entries == nullptr || count < 1 ||
      count > abic::kernel_palette_capacity) {
    return abic::palette_refused;
  }
  abic::palettes().store(bitmap, entries, count);
  return 1;
}

// colour_count gray levels, evenly spaced from black (entry 0) to white.
extern "C" std::int32_t kernel_fill_palette(bitmap_info* bitmap) {
  if (bitmap == nullptr) return abic::palette_refused;
  const std::int32_t count = bitmap->colour_count;
  if (count < 2 || count > abic::kernel_palette_capacity) return abic::palette_refused;
  std::array<palette_entry, abic::kernel_palette_capacity> levels{};
  for (std::int32_t i = 0; i < count; ++i) {
    const auto level = static_cast<std::uint8_t>(255 * i / (count - 1));
    levels[static_cast<std::size_t>(i)] = palette_entry{level, level, level, 0};
  }
  abic::palettes().store(bitmap, levels.data(), count);
  return 1;
}
