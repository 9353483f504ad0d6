// Reads a whole input file, or standard input for "-".
#ifndef ABIC_TOOL_INPUT_FILE_H
#define ABIC_TOOL_INPUT_FILE_H

#include <cstdint>
#include <string>
#include <vector>

#include "status.h"

namespace abic_tool {

// The tool's inputs (an image or an ABIC stream) are read whole: every
// reader works on bytes in memory, and a page is a few megabytes.
status read_input_file(const std::string& path, std::vector<std::uint8_t>& bytes);

}  // namespace abic_tool

#endif
