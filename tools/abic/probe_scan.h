// The search behind `abic probe`: which sizes reproduce a stream.
//
// Each width is a trial: the stream is decoded with it (abic's
// stream_end_probe) until the reader first runs past the end.  A width
// whose reader runs out right after a whole number of lines, with the
// decoder where our encoder's flush leaves it, is a candidate; a candidate
// is proven by decoding that many lines and re-encoding them, which must
// give the stream's very bytes.  Proven sizes are ranked by how much the
// decoded raster looks like an image (probe_score.h).
//
// A wrong width decodes noise and runs out about when the stream's bits are
// spent, at some 15 decisions per byte; a page at its true width decodes
// several times as many pels per byte.  A scan of thousands of widths
// therefore sets a width aside as soon as it falls behind: 16 reference
// widths spread over the list are decoded to the end first, and at stream
// positions 2, 4, 8 ... times 1/256 of the length (at least 128 bytes) a
// width must have decoded, since the first of them, at least twice the pels
// that the reference widths' median did (looked at once that median spans
// 4 lines of the width).  A width whose reading turns into a dense pattern
// drawn from almost no data (a decoder locked into predicting itself, which
// would run for millions of lines) is set aside too.  Only when no width
// reproduces the stream and none stood out from the others are the widths
// set aside for being slow decoded again, to the end.
#ifndef ABIC_TOOL_PROBE_SCAN_H
#define ABIC_TOOL_PROBE_SCAN_H

#include <cstdint>
#include <span>
#include <vector>

#include "abic/abic.hpp"
#include "probe_score.h"

namespace abic_tool {

struct probe_settings {
  std::vector<std::int32_t> widths;  // in the order to try them; each 1 or more
  std::int32_t max_lines = 65536;    // lines of the coded raster (4 per gray row)
  unsigned threads = 1;
  bool exhaustive = false;     // decode every width to the end: set none aside
  bool stop_at_first = false;  // stop the scan once one size reproduces the stream
};

// A size that reproduces the stream exactly.
struct probe_reading {
  std::int32_t width = 0;
  std::int32_t height = 0;  // rows in `format` (a gray image has 4 lines per row)
  abic::pixel_format format = abic::pixel_format::bilevel;
  raster_evidence evidence;  // of the decoded raster, shared by both readings of it
  bool preferred = false;    // the more likely of the raster's two readings
};

// A width that decoded a plausible run of whole lines before the stream
// ended where no line does: what a truncated or damaged stream leaves.
struct partial_reading {
  std::int32_t width = 0;
  std::int32_t lines = 0;      // whole lines before the end
  std::int64_t into_line = 0;  // decisions of the next line before the reader ran out
  double lead = 0;             // pels per byte against the reference widths'; 0: not measured
  // Decoded well ahead of the noise wrong widths decode (always, when every
  // width was decoded to the end).
  bool stood_out = false;
};

struct probe_counts {
  std::size_t widths = 0;           // widths tried
  std::size_t at_line_end = 0;      // passed the end test, before re-encoding
  std::size_t reproduced = 0;       // widths with a size that re-encodes to the stream
  std::size_t inside_line = 0;      // ran out inside a line
  std::size_t set_aside_slow = 0;   // fell behind the reference widths (not decoded again)
  std::size_t set_aside_dense = 0;  // turned into a dense pattern from almost no data
  std::size_t line_limit = 0;       // decoded max_lines without running out
  bool second_pass = false;         // widths set aside for being slow were decoded again
};

struct probe_outcome {
  std::vector<probe_reading> readings;   // best first
  std::vector<partial_reading> partial;  // best first; filled when readings is empty
  probe_counts counts;
  double seconds = 0;
};

probe_outcome probe_stream(std::span<const std::uint8_t> stream, const probe_settings& settings);

}  // namespace abic_tool

#endif
