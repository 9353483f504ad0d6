// peak_memory REPORT COMMAND [ARGS...]: runs COMMAND and writes its peak
// resident memory, in KiB, to the file REPORT; exits as COMMAND did (128 +
// the signal when one killed it).  For the tests that bound what a file
// may cost the tool; getrusage of the waited-for child is the kernel's own
// high-water mark, so short spikes count too.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: peak_memory REPORT COMMAND [ARGS...]\n");
    return 2;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    std::perror("peak_memory: fork");
    return 2;
  }
  if (child == 0) {
    ::execvp(argv[2], argv + 2);
    std::perror("peak_memory: exec");
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child) {
    std::perror("peak_memory: wait");
    return 2;
  }
  std::FILE* report = std::fopen(argv[1], "w");
  if (report == nullptr) {
    std::perror("peak_memory: report");
    return 2;
  }
  std::fprintf(report, "%ld\n", usage.ru_maxrss);
  std::fclose(report);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
