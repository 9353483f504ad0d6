/*
 * Guards and finishes the writing of one job's output, and words the figures reported about it.
 * The target is checked first, from what stands at its path, and only then is the output opened,
 * filled and committed. Standard output, named "-", passes the check untouched.
 */
#include "conversion_steps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "output_file.h"

namespace abic_tool {

status check_target(const file_job& job, bool force,
                    const std::function<bool(const std::string&, const std::uint8_t*, std::size_t)>&
                        looks_like_input) {
  if (job.output == "-") return status::ok();
  struct stat target {};
  if (::stat(job.output.c_str(), &target) != 0) return status::ok();  // a new file
  struct stat source {};
  // Comparing device and inode also catches the input reached through a link or another spelling
  // of its path. It comes before the force test, so --force does not lift it.
  if (job.input != "-" && ::stat(job.input.c_str(), &source) == 0 &&
      source.st_dev == target.st_dev && source.st_ino == target.st_ino) {
    return status::failure("the output " + job.output + " is the input itself");
  }
  if (force) return status::ok();
  if (job.output_named_by_tool) {
    return status::failure("not overwriting " + job.output +
                           ", which already exists (--force overwrites)");
  }
  // Devices and pipes are accepted without being opened, since reading from a pipe could block or
  // swallow data.
  if (!S_ISREG(target.st_mode)) return status::ok();
  std::uint8_t head[16] = {};
  std::size_t got = 0;
  const int fd = ::open(job.output.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    const ssize_t n = ::read(fd, head, sizeof head);
    // A file that cannot be opened or read counts as having no bytes, leaving the callback to
    // judge by the path.
    got = n > 0 ? static_cast<std::size_t>(n) : 0;
    ::close(fd);
  }
  if (looks_like_input(job.output, head, got)) {
    return status::failure("not overwriting " + job.output +
                           ", which looks like an input (several inputs need --output-dir; "
                           "--force overwrites)");
  }
  return status::ok();
}

status write_output(const file_job& job, const std::function<status(byte_output&)>& write) {
  std::unique_ptr<output_file> out;
  if (status opened = output_file::open(job.output, out); !opened.is_ok()) return opened;
  // Returning here drops the output uncommitted.
  if (status written = write(*out); !written.is_ok()) return written;
  return out->commit();
}

std::string output_subject(const file_job& job) {
  return job.output == "-" ? job.name : job.output;
}

std::string seconds_since(std::chrono::steady_clock::time_point start) {
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", elapsed.count());
  return text;
}

std::string ratio_text(std::uint64_t raw, std::uint64_t coded) {
  char text[32];
  // With nothing coded the text is "0.0:1" rather than a division by zero.
  std::snprintf(text, sizeof text, "%.1f:1",
                coded == 0 ? 0.0 : static_cast<double>(raw) / static_cast<double>(coded));
  return text;
}

}  // namespace abic_tool
