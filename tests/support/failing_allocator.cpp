#include "support/failing_allocator.h"

namespace abic_test {

failing_allocator::failing_allocator(std::int64_t fail_at, mode m) : fail_at_(fail_at), mode_(m) {
  abic::set_allocation_gate(&failing_allocator::gate, this);
}

failing_allocator::~failing_allocator() { abic::set_allocation_gate(nullptr, nullptr); }

bool failing_allocator::gate(void* context, abic::allocation_kind, std::size_t bytes) {
  auto* self = static_cast<failing_allocator*>(context);
  ++self->calls_;
  const bool fail =
      self->fail_at_ > 0 && (self->calls_ == self->fail_at_ ||
                             (self->mode_ == mode::for_ever && self->calls_ > self->fail_at_));
  if (fail) {
    ++self->failures_;
    return false;
  }
  self->bytes_ += bytes;
  return true;
}

}  // namespace abic_test
