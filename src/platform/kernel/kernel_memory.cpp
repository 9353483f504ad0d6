// The kernel's allocator: the C heap.  A zero-byte request gets a real block,
// so that null always means no memory.

#include <cstdint>
#include <cstdlib>

#include "filter/kernel_interface.h"

extern "C" void* kernel_alloc(std::int32_t bytes) {
  if (bytes < 0) return nullptr;
  return std::malloc(bytes == 0 ? 1 : static_cast<std::size_t>(bytes));
}

extern "C" void kernel_free(void* block) { std::free(block); }
