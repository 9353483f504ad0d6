/*
 * Lets libtiff read a TIFF straight from a span of bytes by way of client callbacks. for_reading
 * puts a context on the heap, and open gives libtiff its address, through which the read, seek and
 * size callbacks share the input and the current position. Moving the object leaves that address
 * unchanged, so an open handle stays valid.
 */
#include "tiff_memory_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "tiff_messages.h"

namespace abic_tool {
namespace {

using context = tiff_memory_file::context;

context& context_of(thandle_t handle) { return *static_cast<context*>(handle); }

std::uint64_t data_size(const context& c) { return c.input.size(); }

// Hands over what is left when less than `size` remains: with 10 bytes and position 8, a request
// for 4 returns 2 and leaves the position at 10.
tmsize_t read_proc(thandle_t handle, void* buffer, tmsize_t size) {
  context& c = context_of(handle);
  if (size < 0) return -1;
  const std::uint64_t end = data_size(c);
  const std::uint8_t* data = c.input.data();
  // seek_proc accepts positions past the end, so this test also keeps the subtraction below from
  // wrapping.
  if (c.position >= end) return 0;
  const std::uint64_t count =
      std::min<std::uint64_t>(static_cast<std::uint64_t>(size), end - c.position);
  std::memcpy(buffer, data + c.position, static_cast<std::size_t>(count));
  c.position += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t write_proc(thandle_t, void*, tmsize_t) { return -1; }

toff_t seek_proc(thandle_t handle, toff_t offset, int whence) {
  context& c = context_of(handle);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = c.position;
  if (whence == SEEK_END) base = data_size(c);
  // Offsets arrive unsigned; libtiff only seeks forward from a base.
  if (offset > std::numeric_limits<std::uint64_t>::max() - base) {
    // The position is left as it was when the sum would overflow.
    return static_cast<toff_t>(-1);
  }
  c.position = base + offset;
  return c.position;
}

int close_proc(thandle_t) { return 0; }

toff_t size_proc(thandle_t handle) { return data_size(context_of(handle)); }

// Zero declines mapping, so libtiff fetches data through read_proc; the "m" in the open mode asks
// for the same.
int map_proc(thandle_t, void**, toff_t*) { return 0; }

void unmap_proc(thandle_t, void*, toff_t) {}

}  // namespace

tiff_memory_file tiff_memory_file::for_reading(std::span<const std::uint8_t> bytes,
                                               std::uint64_t max_single_alloc) {
  tiff_memory_file file;
  file.context_ = std::make_unique<context>();
  file.context_->input = bytes;
  file.open("rm", max_single_alloc);
  return file;
}

void tiff_memory_file::open(const char* mode, std::uint64_t max_single_alloc) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) {
    context_->messages.first_error = "out of memory";
    return;
  }
  keep_tiff_messages(options, &context_->messages);
  if (max_single_alloc != 0) {
    // A larger value would turn negative in the signed tmsize_t.
    const auto cap =
        std::min<std::uint64_t>(max_single_alloc, std::numeric_limits<tmsize_t>::max());
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(cap));
  }
  tiff_ = TIFFClientOpenExt(tiff_handle_name, mode, context_.get(), read_proc, write_proc,
                            seek_proc, close_proc, size_proc, map_proc, unmap_proc, options);
  TIFFOpenOptionsFree(options);
}

tiff_memory_file::tiff_memory_file(tiff_memory_file&& other) noexcept
    : context_(std::move(other.context_)), tiff_(other.tiff_) {
  // Leaves the moved-from object nothing to close, so the handle is closed once.
  other.tiff_ = nullptr;
}

tiff_memory_file::~tiff_memory_file() {
  // Members are destroyed after this body, so the context still exists while TIFFClose uses the
  // callbacks.
  if (tiff_ != nullptr) TIFFClose(tiff_);
}

}  // namespace abic_tool
