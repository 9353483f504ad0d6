/*
 * Words the refusal of an image whose pixels have no plain gray value, naming the format and the
 * tool that helps; every fault but `transparent` gets the colour wording.
 */
#include "gray_from_colour.h"

namespace abic_tool {

std::string colour_refusal(colour_fault fault, std::string_view format, std::string_view gray_tool,
                           std::string_view flatten_tool) {
  if (fault == colour_fault::transparent) {
    return std::string(format) + " image has transparent pixels; flatten it first, e.g. with " +
           std::string(flatten_tool);
  }
  return std::string(format) +
         " image has colour pixels (abic codes black and white or gray): convert it to gray "
         "first, e.g. with " +
         std::string(gray_tool);
}

}  // namespace abic_tool
