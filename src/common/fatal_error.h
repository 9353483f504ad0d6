#ifndef ABIC_COMMON_FATAL_ERROR_H
#define ABIC_COMMON_FATAL_ERROR_H

namespace abic {

// Ends the process for an internal consistency check that no input can reach:
// writes `message` and a newline to standard error and exits with `code`.
// Reserved for states the code itself rules out; anything an input or a
// caller can cause is reported through a result code instead.
[[noreturn]] void fatal_error(int code, const char* message);

}  // namespace abic

#endif
