#ifndef ABIC_CODEC_GLOBAL_BLOCK_H
#define ABIC_CODEC_GLOBAL_BLOCK_H

#include <cstddef>
#include <cstdint>
#include <memory>

namespace abic {

// The global memory blocks the codec entries hand over, behind the
// allocation seam.  On Windows these are the system's GlobalAlloc family;
// elsewhere the library's portable stand-in.

// Releases a block by its address as every receiver does:
// GlobalUnlock(GlobalHandle(p)), then GlobalFree(GlobalHandle(p)).
void global_block_release(std::uint8_t* address);

struct global_block_releaser {
  void operator()(std::uint8_t* address) const { global_block_release(address); }
};

// Owns a locked block until it is handed to the caller with release().
using global_block_owner = std::unique_ptr<std::uint8_t, global_block_releaser>;

enum class [[nodiscard]] global_block_status{ok, no_memory};

// Allocates `bytes` bytes with GMEM_FIXED (fixed = true) or GMEM_MOVEABLE
// and locks the block.  A zero-byte moveable block cannot be locked (as on
// Windows): its handle is freed at once and the result is ok with a null
// owner, since there is no memory to hand over.  Any other null lock, or a
// failed allocation, frees what was allocated and gives no_memory.
global_block_status global_block_alloc(bool fixed, std::size_t bytes, global_block_owner* owner);

}  // namespace abic

#endif
