#ifndef ABIC_TESTS_SUPPORT_FAILING_ALLOCATOR_H
#define ABIC_TESTS_SUPPORT_FAILING_ALLOCATOR_H

#include <cstddef>
#include <cstdint>

#include "common/allocation_seam.h"

namespace abic_test {

// Installs itself at the allocation seam for its lifetime: counts every
// allocation the library asks for and fails the chosen one (1-based), either
// once or that one and every one after it.
class failing_allocator {
 public:
  enum class mode { once, for_ever };

  failing_allocator() : failing_allocator(0, mode::once) {}
  failing_allocator(std::int64_t fail_at, mode m);
  ~failing_allocator();
  failing_allocator(const failing_allocator&) = delete;
  failing_allocator& operator=(const failing_allocator&) = delete;

  std::int64_t calls() const { return calls_; }
  std::int64_t failures() const { return failures_; }
  std::size_t bytes_requested() const { return bytes_; }

 private:
  static bool gate(void* context, abic::allocation_kind kind, std::size_t bytes);

  std::int64_t fail_at_;
  mode mode_;
  std::int64_t calls_ = 0;
  std::int64_t failures_ = 0;
  std::size_t bytes_ = 0;
};

}  // namespace abic_test

#endif
