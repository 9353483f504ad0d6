// A libtiff handle writing a file through its descriptor.
//
// libtiff seeks back to finish a file (the directory, strip offsets), so
// TIFF output goes to a regular file: the output's own temporary, or for
// standard output an unnamed temporary copied out once complete.  The data
// is never held in memory, whatever the image's size.
#ifndef ABIC_TOOL_TIFF_FILE_OUTPUT_H
#define ABIC_TOOL_TIFF_FILE_OUTPUT_H

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <string>

#include "byte_output.h"
#include "status.h"

namespace abic_tool {

class tiff_file_output {
 public:
  // Writes to `fd` (a regular file, open for reading and writing, empty)
  // from offset 0; the descriptor stays the caller's.  `big` asks for
  // BigTIFF, whose offsets have 64 bits.
  tiff_file_output(int fd, bool big);
  ~tiff_file_output();
  tiff_file_output(const tiff_file_output&) = delete;
  tiff_file_output& operator=(const tiff_file_output&) = delete;

  // Null when libtiff could not start; failure() says why.
  TIFF* handle() const noexcept { return tiff_; }
  // Writes the directory and closes the handle.
  status close();
  // Why the handle failed, `what` said first: a write's system error (a
  // full disk) before libtiff's own message, which would only name the row.
  status failure(const char* what) const;

  // The state the callbacks see; public only so that they can name it.
  struct context {
    int fd = -1;
    std::uint64_t position = 0;
    int write_error = 0;
    std::string error;
  };

 private:
  std::unique_ptr<context> context_;
  TIFF* tiff_ = nullptr;
};

// An unnamed file for a TIFF bound for a stream: in $TMPDIR, else /tmp.
// -1 on failure, with errno set.
int open_unnamed_temporary();

// Copies `fd` from its start to `out`.
status copy_file_to(int fd, byte_output& out);

}  // namespace abic_tool

#endif
