// Output that is all or nothing.
//
// A file is written to a temporary in its own directory (temporary_file.h)
// that replaces the target only when complete, so a failure (a bad input
// found late, a full disk, an interrupt, a kill) leaves neither a partial
// file nor a damaged old one.  Standard output cannot be taken back; it goes
// to the descriptor that standard_output_guard set aside for images.
#ifndef ABIC_TOOL_OUTPUT_FILE_H
#define ABIC_TOOL_OUTPUT_FILE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "byte_output.h"
#include "status.h"
#include "temporary_file.h"

namespace abic_tool {

class output_file final : public byte_output {
 public:
  // Once per process, before any thread starts: prepares the temporaries
  // (temporary_file::prepare_process).  SIGXFSZ is ignored, so that a
  // file-size limit fails one write rather than killing the process with
  // its temporary files in place.
  static void prepare_process();

  // "-" is standard output; any other path gets a temporary file beside it.
  static status open(const std::string& path, std::unique_ptr<output_file>& out);

  ~output_file() override;
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;

  status write(const std::uint8_t* data, std::size_t size) override;
  // A file's descriptor, for a writer that must seek (TIFF): flushes what
  // is buffered first; nothing else may be written through write() after.
  int seekable_descriptor() override;
  // Flushes, and for a file syncs it and renames it into place.
  status commit();

 private:
  output_file() = default;
  status flush();
  status write_all(const std::uint8_t* data, std::size_t size);

  int fd_ = -1;
  bool is_stdout_ = false;
  temporary_file file_;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace abic_tool

#endif
