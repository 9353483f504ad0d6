// libtiff handles reading bytes in memory, with errors collected per handle
// (tiff_messages.h).
//
// The tool reads its inputs whole, so the TIFF reader opens libtiff on the
// bytes read.
#ifndef ABIC_TOOL_TIFF_MEMORY_FILE_H
#define ABIC_TOOL_TIFF_MEMORY_FILE_H

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "tiff_messages.h"

namespace abic_tool {

class tiff_memory_file {
 public:
  // Opens `bytes` for reading; they must outlive the handle.
  static tiff_memory_file for_reading(std::span<const std::uint8_t> bytes,
                                      std::uint64_t max_single_alloc);

  tiff_memory_file(tiff_memory_file&& other) noexcept;
  tiff_memory_file& operator=(tiff_memory_file&&) = delete;
  ~tiff_memory_file();

  // Null when libtiff refused to open the bytes; error() says why.
  TIFF* handle() const noexcept { return tiff_; }
  // The first error libtiff reported on this handle, or "".
  std::string error() const { return context_->messages.first_error; }
  // Every error and warning libtiff reported on this handle.
  const reader_warnings& warnings() const noexcept { return context_->messages.warnings; }
  // The size of the bytes a reading handle reads.
  std::size_t input_size() const noexcept { return context_->input.size(); }

  // The state the callbacks see; public only so that they can name it.
  struct context {
    std::span<const std::uint8_t> input;
    std::uint64_t position = 0;
    tiff_read_messages messages;
  };

 private:
  tiff_memory_file() = default;
  void open(const char* mode, std::uint64_t max_single_alloc);

  std::unique_ptr<context> context_;
  TIFF* tiff_ = nullptr;
};

}  // namespace abic_tool

#endif
