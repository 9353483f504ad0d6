// libtiff handles over memory, with errors collected per handle.
//
// The tool reads its inputs whole and builds TIFF output in memory (libtiff
// seeks back to finish a file, which standard output cannot), so both sides
// open libtiff on a byte buffer.  Errors go to a handler of this handle
// alone rather than to libtiff's process-wide one, so that files converted
// on different threads keep their messages apart.
#ifndef ABIC_TOOL_TIFF_MEMORY_FILE_H
#define ABIC_TOOL_TIFF_MEMORY_FILE_H

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "reader_warnings.h"

namespace abic_tool {

class tiff_memory_file {
 public:
  // Opens `bytes` for reading; they must outlive the handle.
  static tiff_memory_file for_reading(std::span<const std::uint8_t> bytes,
                                      std::uint64_t max_single_alloc);
  // Opens an empty buffer for writing.
  static tiff_memory_file for_writing();

  tiff_memory_file(tiff_memory_file&& other) noexcept;
  tiff_memory_file& operator=(tiff_memory_file&&) = delete;
  ~tiff_memory_file();

  // Null when libtiff refused to open the bytes; error() says why.
  TIFF* handle() const noexcept { return tiff_; }
  // The first error libtiff reported on this handle, or "".
  std::string error() const { return context_->error; }
  // Every error and warning libtiff reported on this handle.
  const reader_warnings& warnings() const noexcept { return context_->warnings; }
  // Closes the handle, flushing a file being written; false if that failed.
  bool close();
  // What a writing handle produced (complete after close()).
  std::vector<std::uint8_t>& written() noexcept { return context_->output; }

  // The state the callbacks see; public only so that they can name it.
  struct context {
    std::span<const std::uint8_t> input;
    std::vector<std::uint8_t> output;
    bool writing = false;
    std::uint64_t position = 0;
    std::string error;
    reader_warnings warnings;
  };

 private:
  tiff_memory_file() = default;
  void open(const char* mode, std::uint64_t max_single_alloc);

  std::unique_ptr<context> context_;
  TIFF* tiff_ = nullptr;
};

}  // namespace abic_tool

#endif
