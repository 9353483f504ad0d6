// Compiled for a 32-bit target only (no object is built): the kernel's
// records then have exactly the kernel's offsets, which kernel_interface.h
// asserts.
#include "filter/kernel_interface.h"

static_assert(kernel_pointers_are_32_bit, "compile this check for a 32-bit target");
static_assert(sizeof(load_request) == 92);
static_assert(sizeof(save_request) == 1706);
