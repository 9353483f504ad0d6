#ifndef ABIC_TESTS_SUPPORT_CHILD_PROCESS_H
#define ABIC_TESTS_SUPPORT_CHILD_PROCESS_H

#include <functional>
#include <string>

namespace abic_test {

// Runs `body` with the process's standard output (file descriptor 1, so
// printf and fputs alike) sent to a temporary file, and returns what it
// printed.  Used inside death tests, whose fresh child process gives
// once-per-process state a clean start.
std::string capture_stdout(const std::function<void()>& body);

// The same for standard error.
std::string capture_stderr(const std::function<void()>& body);

// Makes death tests re-execute the test binary for each child, so that the
// child starts with fresh process-wide state rather than a copy of ours.
void use_fresh_child_processes();

}  // namespace abic_test

#endif
