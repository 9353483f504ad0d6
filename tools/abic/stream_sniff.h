// Files that are not ABIC streams, told apart from streams by their header.
//
// A stream has no header: any bytes decode to something.  So a PBM, PNG or
// TIFF given to `decode` by mistake (most often the input of an earlier
// encode) gives a picture of noise and no word of warning.  Images and
// documents do have headers, and checking one whole, not just its first
// two bytes, leaves a real stream a negligible chance of passing for one:
// a PNM header needs its magic, whitespace and decimal sizes (and maxval)
// in order; a PNG its signature and a well-formed IHDR chunk; a TIFF its
// byte-order mark, 42 and an IFD offset inside the file; a JPEG its start
// marker followed by a marker segment that fits; a PDF "%PDF-" and a
// version number.
#ifndef ABIC_TOOL_STREAM_SNIFF_H
#define ABIC_TOOL_STREAM_SNIFF_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace abic_tool {

struct not_a_stream {
  // What the file is, as "a PBM image (1728x2376)".
  std::string what;
  // What was probably meant, for the file at `path`, phrased to follow
  // "not an ABIC stream: ", as "to code it, run 'abic encode ...'".
  std::string advice;
};

// The kind of image or document `bytes` hold, when their header says so
// entirely; nothing for anything else (every ABIC stream among it).
std::optional<not_a_stream> sniff_not_a_stream(std::span<const std::uint8_t> bytes,
                                               const std::string& path);

}  // namespace abic_tool

#endif
