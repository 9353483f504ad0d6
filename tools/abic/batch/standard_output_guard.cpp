#include "batch/standard_output_guard.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace abic_tool {
namespace {

int image_fd = STDOUT_FILENO;

}  // namespace

void guard_standard_output() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0) {
      const int null_fd = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (null_fd >= 0 && null_fd != fd) {
        ::dup2(null_fd, fd);
        ::close(null_fd);
      }
    }
  }
  std::fflush(stdout);
  image_fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (image_fd >= 0 && null_fd >= 0) {
    ::dup2(null_fd, STDOUT_FILENO);
  } else {
    // Without a spare descriptor the guard cannot be set up; then images
    // keep descriptor 1 and nothing is lost but the protection.
    image_fd = STDOUT_FILENO;
  }
  if (null_fd >= 0) ::close(null_fd);
}

int image_output_descriptor() { return image_fd; }

}  // namespace abic_tool
