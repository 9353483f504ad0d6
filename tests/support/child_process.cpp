#include "support/child_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <io.h>
#define abic_dup _dup
#define abic_dup2 _dup2
#define abic_close _close
#define abic_fileno _fileno
#else
#include <unistd.h>
#define abic_dup dup
#define abic_dup2 dup2
#define abic_close close
#define abic_fileno fileno
#endif

namespace abic_test {
namespace {

std::string capture(FILE* stream, const std::function<void()>& body) {
  std::fflush(stream);
  FILE* sink = std::tmpfile();
  if (sink == nullptr) return "<tmpfile failed>";
  const int fd = abic_fileno(stream);
  const int saved = abic_dup(fd);
  abic_dup2(abic_fileno(sink), fd);
  body();
  std::fflush(stream);
  abic_dup2(saved, fd);
  abic_close(saved);
  std::string text;
  std::rewind(sink);
  char buffer[256];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, sink)) > 0) text.append(buffer, n);
  std::fclose(sink);
  return text;
}

}  // namespace

std::string capture_stdout(const std::function<void()>& body) { return capture(stdout, body); }
std::string capture_stderr(const std::function<void()>& body) { return capture(stderr, body); }

void use_fresh_child_processes() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

}  // namespace abic_test
