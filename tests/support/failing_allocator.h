#ifndef ABIC_TESTS_SUPPORT_FAILING_ALLOCATOR_H
#define ABIC_TESTS_SUPPORT_FAILING_ALLOCATOR_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "common/allocation_seam.h"

namespace abic_test {

// Installs itself at the allocation seam for its lifetime: counts every
// allocation the library asks for and fails the chosen one (1-based), either
// once or that one and every one after it.
class failing_allocator {
 public:
  enum class mode { once, for_ever };

  // One allocation the library asked for, in the order asked.
  struct request {
    abic::allocation_kind kind;
    std::size_t bytes;
    bool failed;
    bool operator==(const request&) const = default;
  };

  failing_allocator() : failing_allocator(0, mode::once) {}
  failing_allocator(std::int64_t fail_at, mode m);
  ~failing_allocator();
  failing_allocator(const failing_allocator&) = delete;
  failing_allocator& operator=(const failing_allocator&) = delete;

  std::int64_t calls() const { return calls_; }
  std::int64_t failures() const { return failures_; }
  std::size_t bytes_requested() const { return bytes_; }
  const std::vector<request>& requests() const { return requests_; }

 private:
  static bool gate(void* context, abic::allocation_kind kind, std::size_t bytes);

  std::int64_t fail_at_;
  mode mode_;
  std::int64_t calls_ = 0;
  std::int64_t failures_ = 0;
  std::size_t bytes_ = 0;
  std::vector<request> requests_;
};

// Allocation-failure injection in the style of SQLite's: runs `call` with
// its 1st allocation failing, then its 2nd, and so on (in `m`: that one
// only, or that one and every one after), until a run gets through with no
// failure.  `check_failure(n, result)` judges each run in which allocation n
// failed.  Returns the requests of the run that got through, so a test can
// name the allocation sites the loop reached; `result` receives its result.
std::vector<failing_allocator::request> fail_each_allocation(
    failing_allocator::mode m, const std::function<std::int32_t()>& call,
    const std::function<void(std::int64_t n, std::int32_t result)>& check_failure,
    std::int32_t* result);

}  // namespace abic_test

#endif
