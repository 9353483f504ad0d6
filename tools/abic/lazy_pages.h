// Memory for a buffer whose size a file claims before its data shows
// whether the claim is real.
#ifndef ABIC_TOOL_LAZY_PAGES_H
#define ABIC_TOOL_LAZY_PAGES_H

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace abic_tool {

// Zeroed pages mapped from the kernel, each costing memory only once
// written: an interlaced PNG's raster, which its first pass barely
// touches, or a TIFF tile, so that data which runs out early costs what it
// reached rather than what the header claimed.
class lazy_pages {
 public:
  lazy_pages() = default;
  ~lazy_pages() { release(); }
  lazy_pages(const lazy_pages&) = delete;
  lazy_pages& operator=(const lazy_pages&) = delete;

  bool allocate(std::size_t size) {
    release();
    void* p = ::mmap(nullptr, size == 0 ? 1 : size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return false;
    data_ = static_cast<std::uint8_t*>(p);
    size_ = size == 0 ? 1 : size;
    return true;
  }
  std::uint8_t* data() const noexcept { return data_; }

 private:
  void release() noexcept {
    if (data_ != nullptr) ::munmap(data_, size_);
    data_ = nullptr;
  }
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace abic_tool

#endif
