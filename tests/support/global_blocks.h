#ifndef ABIC_TESTS_SUPPORT_GLOBAL_BLOCKS_H
#define ABIC_TESTS_SUPPORT_GLOBAL_BLOCKS_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace abic_test {

// Releases a block handed over by a codec entry exactly as a caller must:
// GlobalUnlock(GlobalHandle(p)), then GlobalFree(GlobalHandle(p)).  Returns
// true when GlobalFree reported success.
bool release_global_block(std::uint8_t* address);

// The size of the block at `address` as the memory layer reports it.
std::size_t global_block_size(const std::uint8_t* address);

// Blocks allocated and not yet freed by this program: the stand-in's count,
// or on Windows the count of this program's GlobalAlloc and GlobalFree calls
// (-1 if they could not be intercepted).
std::int64_t outstanding_global_blocks();

// Copies `bytes` bytes out of a block and releases it.
std::vector<std::uint8_t> take_global_block(std::uint8_t* address, std::size_t bytes);

}  // namespace abic_test

#endif
