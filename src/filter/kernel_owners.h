#ifndef ABIC_FILTER_KERNEL_OWNERS_H
#define ABIC_FILTER_KERNEL_OWNERS_H

// Owners of what the filter obtains from the kernel, so that every path out
// of an entry gives it back: a file is closed after every successful open,
// and every block from kernel_alloc goes back to kernel_free.  An entry
// declares its owners in the reverse of the order in which the kernel
// expects them released, and C++ releases them in that order on every path.

#include <cstdint>
#include <memory>

#include "filter/kernel_interface.h"

namespace abic {

class kernel_file_owner {
 public:
  kernel_file_owner() = default;
  ~kernel_file_owner() { close(); }
  kernel_file_owner(const kernel_file_owner&) = delete;
  kernel_file_owner& operator=(const kernel_file_owner&) = delete;

  // Opens the file; false when the kernel gives -1 (nothing to close then).
  [[nodiscard]] bool open(const char* file_name, std::int32_t open_flags, std::int32_t permission) {
    close();
    handle_ = kernel_open_file(file_name, open_flags, permission);
    return handle_ != closed;
  }

  std::int32_t handle() const { return handle_; }

  void close() {
    if (handle_ == closed) return;
    kernel_close_file(handle_);
    handle_ = closed;
  }

 private:
  // -1 is the kernel's "cannot be opened"; every other value is a handle.
  static constexpr std::int32_t closed = -1;
  std::int32_t handle_ = closed;
};

struct kernel_block_releaser {
  void operator()(std::uint8_t* block) const { kernel_free(block); }
};

// A block from kernel_alloc, null when the kernel had no memory.
using kernel_block_owner = std::unique_ptr<std::uint8_t, kernel_block_releaser>;

inline kernel_block_owner kernel_block_acquire(std::int32_t bytes) {
  return kernel_block_owner(static_cast<std::uint8_t*>(kernel_alloc(bytes)));
}

}  // namespace abic

#endif
