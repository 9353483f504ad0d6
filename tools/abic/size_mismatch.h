// What `decode` tells when a stream and the size it was given disagree.
//
// A stream our encoder wrote is consumed to its last byte, and no further,
// by a decode at its true size.  So a decode that needed bytes past the end
// (the image is larger than the stream, or the stream was cut) or left
// bytes unused (the image is smaller: too few rows, or a gray stream decoded
// as bi-level, whose planes 1 to 3 follow plane 0) was given the wrong size,
// or a damaged stream.  So was one that used every byte but left the coded
// value unspent: the last rows of a page can code into less than the byte
// or two the decoder reads ahead.  Zero bytes left over may be padding a transport
// added; the image is then exact if it re-encodes to the bytes before them.
//
// The message says which it is, and what to try: the stream's end is looked
// at with the same width (abic::find_size, one decode and one re-encode),
// which finds the right height and mode whenever only they were wrong.
#ifndef ABIC_TOOL_SIZE_MISMATCH_H
#define ABIC_TOOL_SIZE_MISMATCH_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "abic/abic.hpp"

namespace abic_tool {

struct size_mismatch {
  std::string message;  // phrased to follow "abic: FILE: warning: "
  // Zero padding after an exact image: the pixels are right.
  bool image_exact = false;
};

// Nothing when the decode that gave `report` (complete: every row read)
// ended exactly where the stream does.  `name` is the stream's path as
// the user gave it, for the commands suggested.
std::optional<size_mismatch> find_size_mismatch(std::span<const std::uint8_t> stream,
                                                const abic::decode_report& report,
                                                std::int32_t width, std::int32_t height,
                                                abic::pixel_format format, const std::string& name);

// The same for a decode stopped at the first row the stream fell short of
// (decode --strict): no count of the missing bytes.
std::string short_stream_message(std::span<const std::uint8_t> stream, std::int32_t width,
                                 std::int32_t height, abic::pixel_format format,
                                 const std::string& name);

// Whether `stream` decodes at this size, ending exactly, to rows that
// re-encode to its very bytes: the proof, row by row, in a few lines of
// memory (plus three planes held by a gray encoder).
bool stream_reencodes(std::span<const std::uint8_t> stream, std::int32_t width, std::int32_t height,
                      abic::pixel_format format);

// "--size 1728x2376" or "--size 1728x594 --gray".
std::string size_option_text(std::int32_t width, std::int32_t height, abic::pixel_format format);

}  // namespace abic_tool

#endif
