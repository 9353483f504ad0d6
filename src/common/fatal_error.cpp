/*
 * Prints the message literally, then leaves through std::exit, which skips callers' local
 * destructors.
 */
#include "common/fatal_error.h"

#include <cstdio>
#include <cstdlib>

namespace abic {

void fatal_error(int code, const char* message) {
  std::fputs(message, stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::exit(code);
}

}  // namespace abic
