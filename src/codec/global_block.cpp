#include "codec/global_block.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include "abic/abic_global_memory.h"
#endif

#include "common/allocation_seam.h"

namespace abic {

void global_block_release(std::uint8_t* address) {
  if (address == nullptr) return;
  GlobalUnlock(GlobalHandle(address));
  GlobalFree(GlobalHandle(address));
}

global_block_status global_block_alloc(bool fixed, std::size_t bytes, global_block_owner* owner) {
  owner->reset();
  if (!allocation_permitted(allocation_kind::global_block, bytes)) {
    return global_block_status::no_memory;
  }
  void* handle = GlobalAlloc(fixed ? GMEM_FIXED : GMEM_MOVEABLE, bytes);
  if (handle == nullptr) return global_block_status::no_memory;
  void* address = GlobalLock(handle);
  if (address == nullptr) {
    // Without an address the block can never be released by a receiver:
    // free the handle here rather than leak it.
    GlobalFree(handle);
    return !fixed && bytes == 0 ? global_block_status::ok : global_block_status::no_memory;
  }
  owner->reset(static_cast<std::uint8_t*>(address));
  return global_block_status::ok;
}

}  // namespace abic
