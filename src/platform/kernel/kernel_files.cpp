// The kernel's file operations over the C runtime's file calls.
//
// The filter passes the C runtime's own flag and permission values (the
// ones of _open: _O_RDWR 0x2, _O_CREAT 0x100, _S_IREAD 0x100, _S_IWRITE
// 0x80).  On Windows they go to _open unchanged, with binary mode added so
// that no byte of a stream is translated.  Elsewhere they are translated to
// the POSIX values meaning the same: the permission decides only whether a
// created file may be written (reading is always permitted, as with _open).
// Reads and writes go on until the whole count has moved, end of file or an
// error, so a count short of the one asked for means the file had no more.
//
// A write that moves its whole count also ends the file where it ended.  A
// save opens its file without truncating (read and write, created when
// missing) and writes the stream with one write at the first byte; over a
// longer old file the old bytes would otherwise stay after the stream, and
// an ABIC file is the bare stream: whatever takes the file's length for the
// stream's would read them.  Truncating at the write, not at the open,
// keeps an old file whole when a save fails before it writes.

#include <cstdint>
#include <cstdio>
#include <limits>

#include "filter/kernel_interface.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace {

constexpr std::int32_t runtime_access_mask = 0x0003;  // _O_RDONLY, _O_WRONLY, _O_RDWR
constexpr std::int32_t runtime_append = 0x0008;
constexpr std::int32_t runtime_create = 0x0100;
constexpr std::int32_t runtime_truncate = 0x0200;
constexpr std::int32_t runtime_exclusive = 0x0400;

#if defined(_WIN32)

int open_file(const char* name, std::int32_t flags, std::int32_t permission) {
  return _open(name, flags | _O_BINARY, permission);
}
long seek_file(int fd, long distance, int origin) { return _lseek(fd, distance, origin); }
int read_some(int fd, void* buffer, std::int32_t count) {
  return _read(fd, buffer, static_cast<unsigned>(count));
}
int write_some(int fd, const void* buffer, std::int32_t count) {
  return _write(fd, buffer, static_cast<unsigned>(count));
}
int end_file_at(int fd, long length) { return _chsize(fd, length); }
bool is_other_than_a_file(int fd) {
  struct _stat info;
  return _fstat(fd, &info) == 0 && (info.st_mode & _S_IFMT) != _S_IFREG;
}
void close_file(int fd) { (void)_close(fd); }

#else

int open_file(const char* name, std::int32_t flags, std::int32_t permission) {
  int posix = 0;
  switch (flags & runtime_access_mask) {
    case 0:
      posix = O_RDONLY;
      break;
    case 1:
      posix = O_WRONLY;
      break;
    case 2:
      posix = O_RDWR;
      break;
    default:
      return -1;
  }
  if ((flags & runtime_append) != 0) posix |= O_APPEND;
  if ((flags & runtime_create) != 0) posix |= O_CREAT;
  if ((flags & runtime_truncate) != 0) posix |= O_TRUNC;
  if ((flags & runtime_exclusive) != 0) posix |= O_EXCL;
  const mode_t mode = (permission & kernel_permit_writing) != 0 ? 0666 : 0444;
  return ::open(name, posix | O_CLOEXEC, mode);
}
off_t seek_file(int fd, off_t distance, int origin) { return ::lseek(fd, distance, origin); }
ssize_t read_some(int fd, void* buffer, std::int32_t count) {
  ssize_t n;
  do {
    n = ::read(fd, buffer, static_cast<std::size_t>(count));
  } while (n < 0 && errno == EINTR);
  return n;
}
ssize_t write_some(int fd, const void* buffer, std::int32_t count) {
  ssize_t n;
  do {
    n = ::write(fd, buffer, static_cast<std::size_t>(count));
  } while (n < 0 && errno == EINTR);
  return n;
}
int end_file_at(int fd, off_t length) {
  int status;
  do {
    status = ::ftruncate(fd, length);
  } while (status < 0 && errno == EINTR);
  return status;
}
bool is_other_than_a_file(int fd) {
  struct stat info;
  return ::fstat(fd, &info) == 0 && !S_ISREG(info.st_mode);
}
void close_file(int fd) { (void)::close(fd); }

#endif

}  // namespace

extern "C" std::int32_t kernel_open_file(const char* file_name, std::int32_t open_flags,
                                         std::int32_t permission) {
  if (file_name == nullptr) return -1;
  const int fd = open_file(file_name, open_flags, permission);
  return fd < 0 ? -1 : fd;
}

extern "C" std::int32_t kernel_seek_file(std::int32_t handle, std::int32_t distance,
                                         std::int32_t origin) {
  const auto position = seek_file(handle, distance, origin);
  // A position past 2^31 - 1 has no 32-bit answer.
  if (position < 0 || position > std::numeric_limits<std::int32_t>::max()) return -1;
  return static_cast<std::int32_t>(position);
}

extern "C" std::int32_t kernel_read_file(std::int32_t handle, void* buffer, std::int32_t count) {
  if (count < 0 || (buffer == nullptr && count > 0)) return -1;
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::int32_t done = 0;
  while (done < count) {
    const auto n = read_some(handle, bytes + done, count - done);
    if (n < 0) return done > 0 ? done : -1;
    if (n == 0) break;  // end of file
    done += static_cast<std::int32_t>(n);
  }
  return done;
}

extern "C" std::int32_t kernel_write_file(std::int32_t handle, const void* buffer,
                                          std::int32_t count) {
  if (count < 0 || (buffer == nullptr && count > 0)) return -1;
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::int32_t done = 0;
  while (done < count) {
    const auto n = write_some(handle, bytes + done, count - done);
    if (n <= 0) return done > 0 ? done : -1;
    done += static_cast<std::int32_t>(n);
  }
  // The position is where the write ended.  A file that cannot be cut there
  // would hold old bytes after the new ones: that is reported as an error.
  // A pipe or a device holds no old bytes, and can be neither sought nor cut.
  if (is_other_than_a_file(handle)) return done;
  const auto end = seek_file(handle, 0, SEEK_CUR);
  if (end < 0 || end_file_at(handle, end) != 0) return -1;
  return done;
}

extern "C" void kernel_close_file(std::int32_t handle) {
  if (handle >= 0) close_file(handle);
}
