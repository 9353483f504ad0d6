#ifndef ABIC_COMMON_ALLOCATION_SEAM_H
#define ABIC_COMMON_ALLOCATION_SEAM_H

#include <cstddef>
#include <cstdint>
#include <memory>

namespace abic {

// Every allocation the library makes passes through this seam, so a test can
// fail any one of them and check that the failure is reported and nothing
// leaks.  In production no gate is installed and the seam costs one atomic
// load per allocation (a handful per call, never per pixel).

enum class allocation_kind {
  global_block,  // Windows global memory handed across the codec entries
  heap_scratch,  // heap memory held only for the length of one call
};

// Called before each allocation; returning false makes that allocation fail.
using allocation_gate = bool (*)(void* context, allocation_kind kind, std::size_t bytes);

// Installs a gate (nullptr removes it).  Meant for tests; not synchronised
// against allocations running on other threads.
void set_allocation_gate(allocation_gate gate, void* context);

// Asks the installed gate, if any, whether the next allocation may proceed.
bool allocation_permitted(allocation_kind kind, std::size_t bytes);

// Heap scratch through the seam: nullptr when the gate or the heap refuses.
void* heap_scratch_alloc(std::size_t bytes);
void heap_scratch_free(void* block);

// Heap scratch held for the length of one call, released on every path.
struct heap_scratch_releaser {
  void operator()(std::uint8_t* block) const { heap_scratch_free(block); }
};
using heap_scratch_owner = std::unique_ptr<std::uint8_t, heap_scratch_releaser>;

// An owner of heap_scratch_alloc(bytes): null when the gate or the heap
// refuses.
inline heap_scratch_owner heap_scratch_acquire(std::size_t bytes) {
  return heap_scratch_owner(static_cast<std::uint8_t*>(heap_scratch_alloc(bytes)));
}

// Heap scratch blocks allocated and not yet freed in this process, for tests
// that prove every path releases its scratch.
std::int64_t heap_scratch_outstanding();

}  // namespace abic

#endif
