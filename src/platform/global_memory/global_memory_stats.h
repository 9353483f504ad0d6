#ifndef ABIC_PLATFORM_GLOBAL_MEMORY_GLOBAL_MEMORY_STATS_H
#define ABIC_PLATFORM_GLOBAL_MEMORY_GLOBAL_MEMORY_STATS_H

#include <cstddef>
#include <cstdint>

namespace abic {

// Blocks allocated and not yet freed by the portable global memory, for
// tests that prove nothing leaks.  Always 0 on Windows, where the system's
// calls are used.
std::int64_t global_memory_outstanding_blocks();

// The size of the block whose bytes start at `address` (0 if there is none).
std::size_t global_memory_block_size(const void* address);

}  // namespace abic

#endif
