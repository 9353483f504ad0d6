// Reads a whole input file, or standard input for "-".
#ifndef ABIC_TOOL_INPUT_FILE_H
#define ABIC_TOOL_INPUT_FILE_H

#include <cstdint>
#include <string>
#include <vector>

#include "source_image.h"
#include "status.h"

namespace abic_tool {

// The tool's inputs (an image or an ABIC stream) are read whole: every
// reader works on bytes in memory, and a page is a few megabytes.  An input
// longer than `max_bytes` fails with "input too large" once that many bytes
// have been seen (at once for a regular file, by its size), so that a
// device or a pipe that never ends costs no more than the largest input
// the command accepts.
status read_input_file(const std::string& path, std::vector<std::uint8_t>& bytes,
                       std::uint64_t max_bytes = read_limits{}.max_input_bytes());

}  // namespace abic_tool

#endif
