#ifndef ABIC_TESTS_SUPPORT_HOST_FILTER_CALLS_H
#define ABIC_TESTS_SUPPORT_HOST_FILTER_CALLS_H

// How the host loads and saves ABIC files: it fills in the kernel's request
// records and calls the filter's entries, as the imaging kernel does.

#include <cstdint>

#include "filter/kernel_interface.h"
#include "support/host_bitmap.h"

namespace abic {

// Loads the ABIC file at `path` into `bitmap` through fltLoad.  The bitmap's
// info says what the file holds (width, height, bits_per_pixel,
// bytes_per_line) and how its rows are ordered; its pixels receive the rows
// and, once the load has set one, its palette the load's palette, read back
// from the kernel stand-in.  Returns fltLoad's result.
std::int32_t host_load_file(const char* path, host_bitmap* bitmap,
                            std::int32_t format_code = file_format_abic);

// Saves `bitmap` as the ABIC file at `path` through fltSave, at its own bits
// per pixel.  Returns fltSave's result.
std::int32_t host_save_file(const char* path, host_bitmap* bitmap);

}  // namespace abic

#endif
