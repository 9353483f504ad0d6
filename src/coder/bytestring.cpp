#include "coder/bytestring.h"

#include <atomic>
#include <cstdio>

namespace abic {
namespace {

// The one piece of state shared by every run in the process: whether the
// past-the-end warning has been printed.  exchange() tests and sets it in one
// step, so concurrent runs print it once between them.
std::atomic<bool> exhausted_warned{false};

void warn_exhausted_once() {
  if (exhausted_warned.exchange(true, std::memory_order_relaxed)) return;
  std::fputs("bytestring_get: buffer exhausted, assuming 0\n", stdout);
  std::fflush(stdout);
}

}  // namespace

void bytestring_init(bytestring* bs, std::uint8_t* data, std::int32_t size, std::int32_t length) {
  bs->data = data;
  bs->size = size;
  bs->length = length;
  bs->pos = 0;
  bs->at_boundary = nullptr;
  bs->boundary_context = nullptr;
  bs->bytes_past_end = 0;
  bs->overflowed = false;
}

std::uint8_t bytestring_get_past_end(bytestring* bs) {
  if (bs->at_boundary != nullptr && bs->at_boundary(bs) && bs->pos < bs->length) {
    return bs->data[bs->pos++];
  }
  ++bs->bytes_past_end;
  warn_exhausted_once();
  return 0;
}

void bytestring_put_when_full(bytestring* bs, std::uint8_t byte) {
  if (bs->at_boundary != nullptr && bs->at_boundary(bs) && bs->length < bs->size) {
    bs->data[bs->length++] = byte;
    return;
  }
  if (!bs->overflowed) {
    std::fputs("Buffer full!\n", stderr);
    std::fflush(stderr);
  }
  bs->overflowed = true;
}

bool bytestring_exhausted_warned() { return exhausted_warned.load(std::memory_order_relaxed); }

}  // namespace abic
