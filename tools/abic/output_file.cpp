#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "standard_output_guard.h"

namespace abic_tool {
namespace {

std::string system_message(int error) { return std::generic_category().message(error); }

mode_t file_mode = 0644;

// The temporary files being written right now, for the interrupt handler to
// remove.  A handler may run at any moment on any thread, so it takes
// nothing but atomics and fixed arrays, and claims a slot (armed ->
// removing) before reading its name, so that no thread can rewrite the name
// under it:
//
//   free -> filling        a writer claims the slot and copies the name in
//   filling -> armed       the name is complete (before the file exists)
//   armed -> free          the writer is done (renamed or removed)
//   armed -> removing      the handler has taken it; nobody touches it again
class temp_file_registry {
 public:
  static constexpr int no_slot = -1;

  int arm(const std::string& path) noexcept {
    if (path.size() >= name_size) return no_slot;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      int expected = free;
      if (slots_[i].state.compare_exchange_strong(expected, filling)) {
        std::memcpy(slots_[i].name, path.c_str(), path.size() + 1);
        slots_[i].state.store(armed);
        return static_cast<int>(i);
      }
    }
    return no_slot;  // more files at once than slots: only the cleanup is lost
  }

  void disarm(int index) noexcept {
    if (index == no_slot) return;
    int expected = armed;
    slots_[static_cast<std::size_t>(index)].state.compare_exchange_strong(expected, free);
  }

  void remove_all() noexcept {
    for (auto& entry : slots_) {
      int expected = armed;
      if (entry.state.compare_exchange_strong(expected, removing)) ::unlink(entry.name);
    }
  }

 private:
  enum : int { free, filling, armed, removing };
  static constexpr std::size_t slot_count = 256;
  static constexpr std::size_t name_size = 4096;
  struct entry_type {
    std::atomic<int> state{free};
    char name[name_size];
  };
  static_assert(std::atomic<int>::is_always_lock_free);
  std::array<entry_type, slot_count> slots_{};
};

temp_file_registry registry;

extern "C" void remove_temp_files_and_die(int signal_number) {
  registry.remove_all();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// A name no other run or thread will pick: the pid and a counter, in the
// target's directory so that the final rename stays within one file system.
std::string temp_name_for(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  const std::size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return dir + "." + base + ".abic-tmp-" + std::to_string(::getpid()) + "-" +
         std::to_string(counter.fetch_add(1));
}

constexpr std::size_t buffer_size = std::size_t{1} << 20;

}  // namespace

void output_file::prepare_process() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  file_mode = static_cast<mode_t>(0666 & ~mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    std::signal(signal_number, remove_temp_files_and_die);
  }
  std::signal(SIGXFSZ, SIG_IGN);
}

status output_file::open(const std::string& path, std::unique_ptr<output_file>& out) {
  std::unique_ptr<output_file> file(new output_file());
  file->path_ = path;
  file->buffer_.reserve(buffer_size);
  if (path == "-") {
    file->is_stdout_ = true;
    file->fd_ = image_output_descriptor();
    out = std::move(file);
    return status::ok();
  }
  file->temp_path_ = temp_name_for(path);
  file->registry_slot_ = registry.arm(file->temp_path_);
  file->fd_ = ::open(file->temp_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, file_mode);
  if (file->fd_ < 0) {
    const int error = errno;
    registry.disarm(file->registry_slot_);
    file->registry_slot_ = temp_file_registry::no_slot;
    return status::failure("cannot create the output file: " + system_message(error));
  }
  out = std::move(file);
  return status::ok();
}

status output_file::write(const std::uint8_t* data, std::size_t size) {
  if (buffer_.size() + size <= buffer_size) {
    buffer_.insert(buffer_.end(), data, data + size);
    return status::ok();
  }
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
  if (is_stdout_) {
    committed_ = true;
    return status::ok();
  }
  // Data on disk before the name points at it: a crash after the rename
  // must not leave an empty file where a good one stood.
  if (::fsync(fd_) != 0) {
    return status::failure("cannot write the output file: " + system_message(errno));
  }
  if (::close(fd_) != 0) {
    fd_ = -1;
    return status::failure("cannot write the output file: " + system_message(errno));
  }
  fd_ = -1;
  if (::rename(temp_path_.c_str(), path_.c_str()) != 0) {
    return status::failure("cannot rename the output file into place: " + system_message(errno));
  }
  committed_ = true;
  registry.disarm(registry_slot_);
  return status::ok();
}

output_file::~output_file() {
  if (is_stdout_) return;
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temp_path_.empty()) ::unlink(temp_path_.c_str());
  registry.disarm(registry_slot_);
}

}  // namespace abic_tool
