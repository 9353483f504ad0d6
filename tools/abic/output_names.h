// Output names that contradict what is written into them.
//
// A bare ABIC stream named page.png, or a PBM named page.abic, is taken for
// what its name says by every program and person that meets it later, and
// a stream named as an image is easily mistaken for a second input.  So
// the tool refuses such a name unless --force says it is meant.
#ifndef ABIC_TOOL_OUTPUT_NAMES_H
#define ABIC_TOOL_OUTPUT_NAMES_H

#include <optional>
#include <string>
#include <string_view>

#include "status.h"

namespace abic_tool {

// The image format a name's extension stands for (case-insensitive), as
// messages say it: "PBM", "PGM", "PNM", "PPM", "PAM", "PNG", "TIFF", "JPEG",
// "GIF", "BMP"; nothing for any other name.
std::optional<std::string> image_kind_of_name(std::string_view path);

// Whether `path` ends in ".abic" (case-insensitive).
bool is_abic_name(std::string_view path);

// encode: a stream to be written under an image's name.
status check_stream_output_name(const std::string& output);

// decode: an image to be written under a stream's name.
status check_image_output_name(const std::string& output);

// decode: what contradicts between --format (empty when not given), the
// output's name and the mode the stream is decoded in: a PGM asked for a
// bi-level stream, a PBM for a gray one, a format the name contradicts.
// The message, phrased for a usage error, or nothing.
std::optional<std::string> decode_format_contradiction(std::string_view format_option,
                                                       std::string_view output, bool gray);

}  // namespace abic_tool

#endif
