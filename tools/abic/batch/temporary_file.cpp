#include "batch/temporary_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>

namespace abic_tool {
namespace {

mode_t new_file_mode = 0644;

// The named temporaries that exist right now, for the interrupt handler to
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

std::uint64_t fnv1a(const std::string& text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return hash;
}

std::string hex(std::uint64_t value, int digits) {
  char text[17];
  std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(value));
  return text;
}

// Names this host in temporary names, so that a run on another machine
// sharing the directory never judges our files by its own process table.
const std::string& host_tag() {
  static const std::string tag = [] {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return hex(fnv1a(name) & 0xFFFFFFFFu, 8);
  }();
  return tag;
}

struct target_parts {
  std::string dir;  // "" or ending in '/'
  std::string base;
};

target_parts split(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// What every temporary name for `base` starts with.  The long form must
// leave room for the host, a pid and a counter within the directory's
// name limit; past it, a hash of the name stands in for the name.
std::string temp_prefix(const target_parts& target) {
  long name_max = ::pathconf(target.dir.empty() ? "." : target.dir.c_str(), _PC_NAME_MAX);
  if (name_max <= 0) name_max = 255;
  constexpr std::size_t tail = 8 + 1 + 10 + 1 + 10;  // HOST-PID-N, at their longest
  const std::string marker = ".abic-tmp-";
  const std::string long_form = "." + target.base + marker;
  if (long_form.size() + tail <= static_cast<std::size_t>(name_max)) return long_form;
  return ".abic-" + hex(fnv1a(target.base), 16) + marker;
}

std::string temp_name_for(const target_parts& target) {
  static std::atomic<unsigned> counter{0};
  return target.dir + temp_prefix(target) + host_tag() + "-" + std::to_string(::getpid()) + "-" +
         std::to_string(counter.fetch_add(1));
}

// "HOST-PID-N" of this host: the pid, or 0 when the rest is not of that form.
pid_t owner_of(const char* rest) {
  const std::string& host = host_tag();
  if (std::strncmp(rest, host.c_str(), host.size()) != 0 || rest[host.size()] != '-') return 0;
  const char* p = rest + host.size() + 1;
  long pid = 0;
  const char* digits = p;
  while (*p >= '0' && *p <= '9' && pid < 1000000000) pid = pid * 10 + (*p++ - '0');
  if (p == digits || *p != '-' || p[1] == '\0') return 0;
  for (const char* n = p + 1; *n != '\0'; ++n) {
    if (*n < '0' || *n > '9') return 0;
  }
  return static_cast<pid_t>(pid);
}

// Removes the temporaries in the target's directory left by processes of
// this host that no longer run (killed before they could clean up).  A pid
// taken since by another process only keeps a stale file a while longer.
// Each directory is looked through once per run, so that a batch of many
// files into one directory does not read it once per file.
void remove_stale_temporaries(const target_parts& target) {
  static std::mutex seen_lock;
  static std::set<std::string> seen;
  const std::string path = target.dir.empty() ? "." : target.dir;
  {
    const std::lock_guard<std::mutex> hold(seen_lock);
    if (!seen.insert(path).second) return;
  }
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return;
  const std::string marker = ".abic-tmp-";
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') continue;
    const char* rest = std::strstr(entry->d_name, marker.c_str());
    if (rest == nullptr) continue;
    // The last marker: a target's own name may hold one.
    for (const char* next = rest; next != nullptr; next = std::strstr(next + 1, marker.c_str())) {
      rest = next;
    }
    const pid_t owner = owner_of(rest + marker.size());
    if (owner <= 0 || owner == self) continue;
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
    ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

// O_TMPFILE needs /proc/self/fd to give the file a name at the end
// (linking by descriptor alone takes a privilege).
bool can_link_unnamed_files() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can;
}

// The target's mode and owner pass to its replacement; chown is refused to
// most users (a group they belong to is still allowed), which leaves the
// file theirs.
void take_over_attributes(int fd, const std::string& target) {
  struct stat old {};
  mode_t mode = new_file_mode;
  if (::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    mode = old.st_mode & 0777;
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
      if (::fchown(fd, old.st_uid, old.st_gid) != 0)
        (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
  }
  (void)::fchmod(fd, mode);
}

}  // namespace

void temporary_file::prepare_process() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  new_file_mode = static_cast<mode_t>(0666 & ~mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    std::signal(signal_number, remove_temp_files_and_die);
  }
}

status temporary_file::create(const std::string& target, temporary_file& out) {
  const target_parts parts = split(target);
  remove_stale_temporaries(parts);
  out.target_ = target;
  out.temp_path_ = temp_name_for(parts);
  if (can_link_unnamed_files()) {
    const std::string dir = parts.dir.empty() ? "." : parts.dir;
    out.fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    out.unnamed_ = out.fd_ >= 0;
  }
  if (out.fd_ < 0) {
    // No O_TMPFILE here (or no /proc): a named file, removed on interrupt,
    // and by a later run if this one is killed.
    out.registry_slot_ = registry.arm(out.temp_path_);
    out.fd_ = ::open(out.temp_path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out.fd_ < 0) {
      const int error = errno;
      registry.disarm(out.registry_slot_);
      out.registry_slot_ = temp_file_registry::no_slot;
      out.temp_path_.clear();
      return status::failure("cannot create the output file: " + system_message(error));
    }
  }
  struct stat existing {};
  out.target_existed_ = ::lstat(target.c_str(), &existing) == 0;
  take_over_attributes(out.fd_, target);
  return status::ok();
}

status temporary_file::give_name() {
  if (!unnamed_) return status::ok();
  registry_slot_ = registry.arm(temp_path_);
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp_path_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    const int error = errno;
    registry.disarm(registry_slot_);
    registry_slot_ = temp_file_registry::no_slot;
    temp_path_.clear();
    return status::failure("cannot give the output file its name: " + system_message(error));
  }
  unnamed_ = false;
  return status::ok();
}

status temporary_file::commit() {
  // Data on disk before a name points at it: a crash after the rename must
  // not leave an empty file where a good one stood.
  if (::fsync(fd_) != 0) {
    return status::failure("cannot write the output file: " + system_message(errno));
  }
  if (status named = give_name(); !named.is_ok()) return named;
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) return status::failure("cannot write the output file: " + system_message(errno));
  if (status placed = put_in_place(); !placed.is_ok()) return placed;
  temp_path_.clear();
  registry.disarm(registry_slot_);
  registry_slot_ = temp_file_registry::no_slot;
  return status::ok();
}

// A target that was there when the temporary was made is replaced, as
// the checks before the work allowed.  One that was not is given its name
// by a link, which fails where a file took the name meanwhile (another
// process writing the same output): that file is kept, and this output
// fails.  Where the file system has no hard links, rename it is.
status temporary_file::put_in_place() {
  if (!target_existed_) {
    if (::link(temp_path_.c_str(), target_.c_str()) == 0) {
      ::unlink(temp_path_.c_str());
      return status::ok();
    }
    if (errno == EEXIST) {
      return status::failure(
          "another process created the file while this output was written: kept, not "
          "replaced");
    }
  }
  if (::rename(temp_path_.c_str(), target_.c_str()) != 0) {
    return status::failure("cannot rename the output file into place: " + system_message(errno));
  }
  return status::ok();
}

void temporary_file::discard() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!unnamed_ && !temp_path_.empty()) ::unlink(temp_path_.c_str());
  temp_path_.clear();
  registry.disarm(registry_slot_);
  registry_slot_ = temp_file_registry::no_slot;
}

temporary_file::~temporary_file() { discard(); }

}  // namespace abic_tool
