#ifndef ABIC_PLATFORM_KERNEL_KERNEL_PALETTE_H
#define ABIC_PLATFORM_KERNEL_KERNEL_PALETTE_H

// The stand-in's palettes.  The real kernel keeps a bitmap's palette in its
// own bitmap record; here a host hands the filter nothing but its
// bitmap_info, a record exactly as large as its fields, so the stand-in
// keeps the palettes it is asked to set in a table of its own, keyed by the
// bitmap_info's address, and writes nothing into the host's records.
//
// The table has kernel_palette_slots entries; when it is full, a palette set
// for a new bitmap takes the slot set longest ago.  An in-process host reads
// a load's palette back right after the load, with kernel_palette_read.

#include <cstdint>

#include "filter/kernel_interface.h"

namespace abic {

// A 4-bit bitmap has the most entries a palette here holds.
constexpr std::int32_t kernel_palette_capacity = 16;
constexpr std::int32_t kernel_palette_slots = 64;

// Copies the palette last set for `bitmap` into `entries` (room for
// `capacity`) and returns its number of entries; 0, copying nothing, when
// none is kept for it or it does not fit.
std::int32_t kernel_palette_read(const bitmap_info* bitmap, palette_entry* entries,
                                 std::int32_t capacity);

// Drops the palette kept for `bitmap`, so that a bitmap_info later placed at
// the same address does not find it.
void kernel_palette_forget(const bitmap_info* bitmap);

}  // namespace abic

#endif
