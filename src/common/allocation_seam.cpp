/*
 * Heap scratch asks the gate first, then malloc, and a counter follows the blocks still held.
 * Gate, context and counter are process-wide atomics.
 */
#include "common/allocation_seam.h"

#include <atomic>
#include <cstdlib>

namespace abic {
namespace {

std::atomic<allocation_gate> current_gate{nullptr};
std::atomic<void*> current_context{nullptr};
std::atomic<std::int64_t> scratch_outstanding{0};

}  // namespace

void set_allocation_gate(allocation_gate gate, void* context) {
  // Stored before the gate, so an allocation that loads the new gate cannot still see the context
  // from before it.
  current_context.store(context);
  current_gate.store(gate);
}

bool allocation_permitted(allocation_kind kind, std::size_t bytes) {
  allocation_gate gate = current_gate.load(std::memory_order_acquire);
  return gate == nullptr || gate(current_context.load(), kind, bytes);
}

void* heap_scratch_alloc(std::size_t bytes) {
  if (!allocation_permitted(allocation_kind::heap_scratch, bytes)) return nullptr;
  // malloc(0) may return nullptr legitimately; ask for one byte so that a
  // null result always means failure.
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  // Counted only on success: heap_scratch_free ignores null, so a refused allocation must leave
  // the count unchanged.
  if (block != nullptr) scratch_outstanding.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void heap_scratch_free(void* block) {
  if (block == nullptr) return;
  scratch_outstanding.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}

std::int64_t heap_scratch_outstanding() { return scratch_outstanding.load(); }

}  // namespace abic
