#include "batch/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>

namespace abic_tool {
namespace {

status too_large(std::uint64_t max_bytes) {
  return status::failure("input too large (over " + std::to_string(max_bytes) + " bytes)");
}

// Closes what it opened, never standard input.
class input_descriptor {
 public:
  explicit input_descriptor(const std::string& path)
      : from_stdin_(path == "-"),
        fd_(from_stdin_ ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~input_descriptor() {
    if (!from_stdin_ && fd_ >= 0) ::close(fd_);
  }
  input_descriptor(const input_descriptor&) = delete;
  input_descriptor& operator=(const input_descriptor&) = delete;
  int get() const noexcept { return fd_; }

 private:
  bool from_stdin_;
  int fd_;
};

// Reads into `buffer` until it is full or the input ends; false on an error.
bool fill(int fd, std::vector<std::uint8_t>& buffer, std::size_t& used, int& error) {
  while (used < buffer.size()) {
    const ssize_t got = ::read(fd, buffer.data() + used, buffer.size() - used);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    used += static_cast<std::size_t>(got);
  }
  return true;
}

// A pipe or a device has no size to go by: it is read in pieces, which are
// joined (and freed one by one) once it ends, so the bytes are never held
// twice over, and growth never copies what was read.  `total` counts what
// `bytes` already holds.
status read_unsized(int fd, std::uint64_t max_bytes, std::uint64_t total,
                    std::vector<std::uint8_t>& bytes) {
  std::vector<std::vector<std::uint8_t>> pieces;
  std::size_t piece_size = std::size_t{64} << 10;
  for (;;) {
    std::vector<std::uint8_t> piece(piece_size);
    std::size_t used = 0;
    int error = 0;
    if (!fill(fd, piece, used, error))
      return status::failure("cannot read: " + system_message(error));
    total += used;
    if (total > max_bytes) return too_large(max_bytes);
    piece.resize(used);
    const bool ended = used < piece_size;
    if (used != 0) pieces.push_back(std::move(piece));
    if (ended) break;
    piece_size = std::min<std::size_t>(piece_size * 2, std::size_t{16} << 20);
  }
  bytes.reserve(static_cast<std::size_t>(total));
  for (std::vector<std::uint8_t>& piece : pieces) {
    bytes.insert(bytes.end(), piece.begin(), piece.end());
    std::vector<std::uint8_t>().swap(piece);
  }
  return status::ok();
}

}  // namespace

status read_input_file(const std::string& path, std::vector<std::uint8_t>& bytes,
                       std::uint64_t max_bytes) {
  bytes.clear();
  max_bytes = std::min<std::uint64_t>(max_bytes, std::numeric_limits<std::size_t>::max() / 2);
  const input_descriptor input(path);
  if (input.get() < 0) return status::failure("cannot open: " + system_message(errno));
  struct stat info {};
  const bool known = ::fstat(input.get(), &info) == 0;
  if (known && S_ISDIR(info.st_mode)) return status::failure("is a directory");
  if (!known || !S_ISREG(info.st_mode)) {
    return read_unsized(input.get(), max_bytes, 0, bytes);
  }
  // A regular file: read straight into a buffer of its size, with one byte
  // more to see whether it grew meanwhile.
  const auto size = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
  if (size > max_bytes) return too_large(max_bytes);
  bytes.resize(static_cast<std::size_t>(size) + 1);
  std::size_t used = 0;
  int error = 0;
  if (!fill(input.get(), bytes, used, error)) {
    bytes.clear();
    return status::failure("cannot read: " + system_message(error));
  }
  if (used < bytes.size()) {
    bytes.resize(used);
    return status::ok();
  }
  // It grew while being read: take the rest as from a pipe.
  status rest = read_unsized(input.get(), max_bytes, used, bytes);
  if (!rest.is_ok()) bytes.clear();
  return rest;
}

}  // namespace abic_tool
