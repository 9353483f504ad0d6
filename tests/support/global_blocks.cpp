/*
 * Frees, measures and counts global memory blocks, using the system's calls on Windows and the
 * library's own memory layer elsewhere. Callers hold a block's address, so GlobalHandle first
 * finds the handle the other calls take.
 */
#include "support/global_blocks.h"

#if defined(_WIN32)
#include <windows.h>

#include "support/windows_global_block_counter.h"
#else
#include "abic/abic_global_memory.h"
#include "platform/global_memory/global_memory_stats.h"
#endif

namespace abic_test {

bool release_global_block(std::uint8_t* address) {
  GlobalUnlock(GlobalHandle(address));
  return GlobalFree(GlobalHandle(address)) == nullptr;
}

std::size_t global_block_size(const std::uint8_t* address) {
#if defined(_WIN32)
  return GlobalSize(GlobalHandle(address));
#else
  return abic::global_memory_block_size(address);
#endif
}

std::int64_t outstanding_global_blocks() {
#if defined(_WIN32)
  return windows_outstanding_global_blocks();
#else
  return abic::global_memory_outstanding_blocks();
#endif
}

std::vector<std::uint8_t> take_global_block(std::uint8_t* address, std::size_t bytes) {
  // The copy must come before the release, after which `address` is no longer valid; `bytes` must
  // not exceed the block.
  std::vector<std::uint8_t> copy(address, address + bytes);
  release_global_block(address);
  return copy;
}

}  // namespace abic_test
