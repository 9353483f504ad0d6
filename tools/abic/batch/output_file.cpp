/*
 * Buffers image bytes on their way to standard output or to a temporary file. Small writes collect
 * in memory and go out when the next block would not fit; commit flushes the remainder and, for a
 * file, then commits the temporary. Output counts as complete only after commit succeeds.
 */
#include "batch/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <system_error>

#include "batch/standard_output_guard.h"

namespace abic_tool {
namespace {

constexpr std::size_t buffer_size = std::size_t{1} << 20;

}  // namespace

void output_file::prepare_process() {
  temporary_file::prepare_process();
  // By default this signal ends the process when a file passes the size limit; ignored, write
  // fails with EFBIG and the error is reported like others.
  std::signal(SIGXFSZ, SIG_IGN);
}

status output_file::open(const std::string& path, std::unique_ptr<output_file>& out) {
  std::unique_ptr<output_file> file(new output_file());
  file->buffer_.reserve(buffer_size);
  if (path == "-") {
    file->is_stdout_ = true;
    file->fd_ = image_output_descriptor();
    out = std::move(file);
    return status::ok();
  }
  if (status created = temporary_file::create(path, file->file_); !created.is_ok()) return created;
  file->fd_ = file->file_.descriptor();
  out = std::move(file);
  return status::ok();
}

// Flushes first, so the descriptor's offset matches what has been written so far. Standard output
// gives -1.
int output_file::seekable_descriptor() {
  if (is_stdout_ || !flush().is_ok()) return -1;
  return fd_;
}

status output_file::write(const std::uint8_t* data, std::size_t size) {
  if (buffer_.size() + size <= buffer_size) {
    buffer_.insert(buffer_.end(), data, data + size);
    return status::ok();
  }
  // Earlier bytes must leave first to keep the order. With 1,000,000 bytes held, a block of
  // 100,000 exceeds 1,048,576, so the buffer is flushed and the block starts a new one.
  if (status flushed = flush(); !flushed.is_ok()) return flushed;
  if (size < buffer_size) {
    buffer_.assign(data, data + size);
    return status::ok();
  }
  return write_all(data, size);  // a large block goes out without a copy
}

status output_file::flush() {
  status written = write_all(buffer_.data(), buffer_.size());
  buffer_.clear();
  return written;
}

status output_file::write_all(const std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t wrote = ::write(fd_, data + done, size - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return status::failure(std::string(is_stdout_ ? "cannot write to standard output: "
                                                    : "cannot write the output file: ") +
                             system_message(errno));
    }
    done += static_cast<std::size_t>(wrote);
  }
  return status::ok();
}

status output_file::commit() {
  if (status flushed = flush(); !flushed.is_ok()) return flushed;
  if (is_stdout_) return status::ok();
  fd_ = -1;
  return file_.commit();
}

// Does not flush: bytes still buffered without a commit are dropped.
output_file::~output_file() = default;

}  // namespace abic_tool
