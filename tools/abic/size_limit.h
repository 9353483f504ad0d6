// How the readers' pixel limit is told to the user.
#ifndef ABIC_TOOL_SIZE_LIMIT_H
#define ABIC_TOOL_SIZE_LIMIT_H

#include <string>

#include "source_image.h"

namespace abic_tool {

// " is larger than this tool accepts (at most 1073741824 pixels)": what
// follows a description of the image in a refusal, so that the user knows
// how far over the limit the file is.
inline std::string larger_than_accepted(const read_limits& limits) {
  return " is larger than this tool accepts (at most " + std::to_string(limits.max_pixels) +
         " pixels)";
}

}  // namespace abic_tool

#endif
