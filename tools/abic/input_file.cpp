/*
 * Loads a file or standard input into one vector with raw POSIX reads, doubling the vector when it
 * fills and trimming it at the end.
 */
#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace abic_tool {
namespace {

std::string system_message(int error) { return std::generic_category().message(error); }

}  // namespace

status read_input_file(const std::string& path, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  const bool from_stdin = path == "-";
  const int fd = from_stdin ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return status::failure("cannot open: " + system_message(errno));
  // Read straight into the buffer, sized by the file when it has a size.
  std::size_t capacity = std::size_t{1} << 16;
  struct stat info {};
  if (::fstat(fd, &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      if (!from_stdin) ::close(fd);
      return status::failure("is a directory");
    }
    if (S_ISREG(info.st_mode) && info.st_size > 0) {
      // The extra byte leaves room for the read that reports end of file: a 1000-byte file gets
      // 1001 bytes and is never doubled.
      capacity = static_cast<std::size_t>(info.st_size) + 1;
    }
  }
  bytes.resize(capacity);
  std::size_t used = 0;
  for (;;) {
    // A read into no space would return 0 and pass for end of file.
    if (used == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t got = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      // Kept aside because close may overwrite errno.
      const int error = errno;
      if (!from_stdin) ::close(fd);
      bytes.clear();
      return status::failure("cannot read: " + system_message(error));
    }
    used += static_cast<std::size_t>(got);
  }
  bytes.resize(used);
  if (!from_stdin) ::close(fd);
  return status::ok();
}

}  // namespace abic_tool
