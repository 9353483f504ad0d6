#include "support/child_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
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

// A temporary file no other program can have opened; `name` receives its
// name when the caller must remove it.  On Windows the C runtime's tmpfile
// chooses a name, deletes that file and opens the name again, so test
// programs started together can race for one name and one of them gets no
// file; GetTempFileName creates the file under a name no one else holds.
FILE* open_sink(std::string* name) {
#ifdef _WIN32
  char dir[MAX_PATH + 1];
  char path[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof dir, dir);
  if (length == 0 || length > sizeof dir || GetTempFileNameA(dir, "abc", 0, path) == 0) {
    return nullptr;
  }
  *name = path;
  return std::fopen(path, "w+b");
#else
  (void)name;
  return std::tmpfile();
#endif
}

std::string capture(FILE* stream, const std::function<void()>& body) {
  std::fflush(stream);
  std::string sink_name;
  FILE* sink = open_sink(&sink_name);
  if (sink == nullptr) {
    ADD_FAILURE() << "no temporary file to capture the output in";
    body();
    if (!sink_name.empty()) std::remove(sink_name.c_str());
    return {};
  }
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
  if (!sink_name.empty()) std::remove(sink_name.c_str());
  return text;
}

}  // namespace

std::string capture_stdout(const std::function<void()>& body) { return capture(stdout, body); }
std::string capture_stderr(const std::function<void()>& body) { return capture(stderr, body); }

void use_fresh_child_processes() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

}  // namespace abic_test
