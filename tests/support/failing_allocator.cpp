/*
 * Counts the library's allocation requests through a gate and refuses the chosen ones.
 * fail_each_allocation installs a new gate for each run and moves the failure on by one request.
 * The destructor clears the gate without restoring an earlier one, so the lifetimes of two objects
 * must not overlap.
 */
#include "support/failing_allocator.h"

namespace abic_test {

failing_allocator::failing_allocator(std::int64_t fail_at, mode m) : fail_at_(fail_at), mode_(m) {
  abic::set_allocation_gate(&failing_allocator::gate, this);
}

failing_allocator::~failing_allocator() { abic::set_allocation_gate(nullptr, nullptr); }

bool failing_allocator::gate(void* context, abic::allocation_kind kind, std::size_t bytes) {
  auto* self = static_cast<failing_allocator*>(context);
  ++self->calls_;
  // A fail_at_ of 0 refuses nothing. With 3, `once` refuses request 3 alone and `for_ever` also
  // refuses 4, 5 and so on.
  const bool fail =
      self->fail_at_ > 0 && (self->calls_ == self->fail_at_ ||
                             (self->mode_ == mode::for_ever && self->calls_ > self->fail_at_));
  self->requests_.push_back({kind, bytes, fail});
  if (fail) {
    ++self->failures_;
    return false;
  }
  self->bytes_ += bytes;
  return true;
}

std::vector<failing_allocator::request> fail_each_allocation(
    failing_allocator::mode m, const std::function<std::int32_t()>& call,
    const std::function<void(std::int64_t n, std::int32_t result)>& check_failure,
    std::int32_t* result) {
  for (std::int64_t n = 1;; ++n) {
    std::int64_t failures = 0;
    std::vector<failing_allocator::request> requests;
    {
      failing_allocator gate(n, m);
      *result = call();
      failures = gate.failures();
      requests = gate.requests();
    }
    // If the call makes two requests, the run with n = 3 refuses none and ends the loop. The gate
    // is gone by now, so check_failure runs unhindered.
    if (failures == 0) return requests;
    check_failure(n, *result);
  }
}

}  // namespace abic_test
