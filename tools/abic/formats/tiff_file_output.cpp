/*
 * Lets libtiff write a TIFF through a file descriptor by way of client callbacks, and supplies the
 * temporary file used when the real output cannot seek. The callbacks share one context, which
 * holds the descriptor, the current position, the first write error and libtiff's message. Rows go
 * in through the handle, then close() must be called to learn whether everything reached the file.
 * For a temporary, copy_file_to then sends the finished bytes to the output.
 */
#include "formats/tiff_file_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <vector>

#include "formats/tiff_messages.h"

namespace abic_tool {
namespace {

using context = tiff_file_output::context;

context& context_of(thandle_t handle) { return *static_cast<context*>(handle); }

tmsize_t read_proc(thandle_t handle, void* buffer, tmsize_t size) {
  context& c = context_of(handle);
  if (size < 0) return -1;
  ssize_t got = 0;
  do {
    // pread takes the position from the context, so the descriptor's own offset is neither used
    // nor moved.
    got = ::pread(c.fd, buffer, static_cast<std::size_t>(size), static_cast<off_t>(c.position));
  } while (got < 0 && errno == EINTR);
  if (got < 0) return -1;
  c.position += static_cast<std::uint64_t>(got);
  return got;
}

tmsize_t write_proc(thandle_t handle, void* buffer, tmsize_t size) {
  context& c = context_of(handle);
  if (size < 0) return -1;
  const auto* data = static_cast<const std::uint8_t*>(buffer);
  std::size_t done = 0;
  // pwrite may take fewer bytes than asked, so the loop goes on from `done`. The position moves
  // only once the whole block is written.
  while (done < static_cast<std::size_t>(size)) {
    const ssize_t wrote = ::pwrite(c.fd, data + done, static_cast<std::size_t>(size) - done,
                                   static_cast<off_t>(c.position + done));
    if (wrote < 0) {
      if (errno == EINTR) continue;
      // The first errno is kept, since later failures are often just its consequences.
      if (c.write_error == 0) c.write_error = errno;
      return -1;
    }
    done += static_cast<std::size_t>(wrote);
  }
  c.position += done;
  return size;
}

std::uint64_t file_size(const context& c) {
  struct stat info {};
  return ::fstat(c.fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

// An offset that would wrap 64 bits or exceed off_t is refused with the position unchanged. The
// subtraction comes first so that base + offset cannot overflow in the second test.
toff_t seek_proc(thandle_t handle, toff_t offset, int whence) {
  context& c = context_of(handle);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = c.position;
  if (whence == SEEK_END) base = file_size(c);
  // Offsets arrive unsigned; libtiff only seeks forward from a base.
  if (offset > std::numeric_limits<std::uint64_t>::max() - base ||
      base + offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return static_cast<toff_t>(-1);
  }
  c.position = base + offset;
  return c.position;
}

// The descriptor belongs to the caller and stays open, which lets a temporary be read back after
// TIFFClose.
int close_proc(thandle_t) { return 0; }

toff_t size_proc(thandle_t handle) { return file_size(context_of(handle)); }

// Returning 0 tells libtiff that no mapping is available, so it uses the read callback.
int map_proc(thandle_t, void**, toff_t*) { return 0; }

void unmap_proc(thandle_t, void*, toff_t) {}

}  // namespace

tiff_file_output::tiff_file_output(int fd, bool big) : context_(std::make_unique<context>()) {
  context_->fd = fd;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) {
    context_->error = "out of memory";
    return;
  }
  keep_tiff_messages(options, &context_->error);
  // "m": no memory mapping, which a descriptor being written cannot give.
  tiff_ =
      TIFFClientOpenExt(tiff_handle_name, big ? "w8m" : "wm", context_.get(), read_proc, write_proc,
                        seek_proc, close_proc, size_proc, map_proc, unmap_proc, options);
  TIFFOpenOptionsFree(options);
}

// TIFFClose returns nothing, so the flush is checked on its own, and errors raised during the
// close are picked up from the context afterwards. Clearing tiff_ keeps the destructor from
// closing the handle twice.
status tiff_file_output::close() {
  if (tiff_ == nullptr) return failure("cannot start");
  const bool flushed = TIFFFlush(tiff_) == 1;
  TIFFClose(tiff_);
  tiff_ = nullptr;
  if (!flushed || context_->write_error != 0 || !context_->error.empty()) {
    return failure("cannot finish the file");
  }
  return status::ok();
}

// A failed write outranks libtiff's message, because the system's reason, such as a full disk,
// tells the user more.
status tiff_file_output::failure(const char* what) const {
  if (context_->write_error != 0) {
    return status::failure("cannot write the output file: " +
                           system_message(context_->write_error));
  }
  const std::string& why = context_->error;
  return status::failure(std::string("TIFF encoding failed: ") + what +
                         (why.empty() ? "" : ": " + why));
}

// Reached with an open handle when writing stopped early. The context is still alive here, as
// TIFFClose may call the callbacks.
tiff_file_output::~tiff_file_output() {
  if (tiff_ != nullptr) TIFFClose(tiff_);
}

int open_unnamed_temporary() {
  const char* dir = std::getenv("TMPDIR");
  if (dir == nullptr || *dir == '\0') dir = "/tmp";
  int fd = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // No O_TMPFILE there: a named file, unlinked at once.
  std::string name = std::string(dir) + "/abic-tiff-XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  // The data lives on until the descriptor is closed, so no file is left behind even after a
  // crash. On failure unlink is skipped and errno stays that of mkostemp for the caller's message.
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

// Reads from offset 0 by explicit position, wherever writing left the descriptor, in pieces of up
// to 1 MiB until pread returns 0.
status copy_file_to(int fd, byte_output& out) {
  std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
  std::uint64_t position = 0;
  for (;;) {
    const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(position));
    if (got < 0) {
      if (errno == EINTR) continue;
      return status::failure("cannot read the TIFF back from its temporary file: " +
                             system_message(errno));
    }
    if (got == 0) return status::ok();
    if (status written = out.write(buffer.data(), static_cast<std::size_t>(got));
        !written.is_ok()) {
      return written;
    }
    position += static_cast<std::uint64_t>(got);
  }
}

}  // namespace abic_tool
