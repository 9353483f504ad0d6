// abic probe: finding the size of a stream whose width and height were lost.
//
// find_size (at the end) is the whole search: widths tried, heights read
// from where the stream ends, each size proved by re-encoding, the proved
// ones ranked.  stream_end_probe is its building block, for applications
// that search their own way.
//
// A stream records no size, yet it marks its own end.  Decoded with its true
// width, the reader has fetched the stream's last byte by the time the last
// pel is decoded, and first needs a byte beyond it within the next
// stream_end_probe::end_margin decisions: it then holds at most 7 unread
// bits of the last byte, and every decision after the last pel takes at
// least one.  At the end of the last line the decoder stands exactly where
// our encoder's flush leaves it: every byte fetched and no part of the coded
// value left over.  With a wrong width the reader runs out at an unrelated
// point, nearly always inside a line.
//
// stream_end_probe decodes a stream with a trial width, one line at a time,
// and stops at the decision during which the reader first needed a byte past
// the end.  The heights it then offers are the ones the stream's end allows;
// a height is proven only when the decoded lines re-encode to the very same
// bytes (abic::decode, then abic::encode), which is the caller's last step.
// A grayscale stream is a bi-level stream of 4 x height lines, so a height
// that is a multiple of 4 may also be read as gray (height / 4 rows).
//
// Cost: one arithmetic decision per pel up to the end, like abic::decode,
// except that long white runs are taken in steps of up to 4096 pels.
// Memory: two lines and two decoder records of about 1 KiB each (the second
// to go back to the start of the line in which the reader runs out).
// Running past the end is what a probe looks for; like the rest of this API
// it prints nothing.
#ifndef ABIC_ABIC_PROBE_HPP
#define ABIC_ABIC_PROBE_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "abic/abic.hpp"
#include "abic/abic_export.h"

namespace abic {

class ABIC_API stream_end_probe {
 public:
  // Decisions the reader may go on after the last pel of a stream our
  // encoder wrote before it needs a byte past the end: the end decision
  // lies 0 to end_margin - 1 decisions after the last pel's.  Widths below
  // end_margin + 1 can therefore leave more than one height possible.
  static constexpr std::int32_t end_margin = 8;

  // Starts decoding `stream`, which must outlive the probe, with lines of
  // `width` pels.  Throws error(invalid_argument) for a width below 1 or
  // above 2^31 - 8, or a stream longer than 2^31 - 1 bytes.
  stream_end_probe(std::span<const std::uint8_t> stream, std::int32_t width);
  ~stream_end_probe();
  stream_end_probe(stream_end_probe&&) noexcept;
  stream_end_probe& operator=(stream_end_probe&&) noexcept;
  stream_end_probe(const stream_end_probe&) = delete;
  stream_end_probe& operator=(const stream_end_probe&) = delete;

  // Decodes the next line.  True when it was decoded whole; false when the
  // reader ran past the end during it (or already in the decoder's start,
  // for a stream of fewer than 2 bytes), after which the probe decodes
  // nothing more.
  bool decode_line();

  // Decodes lines until the reader runs past the end, `max_lines` lines are
  // decoded in all, or, looked at after each line, the reader has fetched
  // `stop_at_byte` bytes or more.  Returns ran_past_end().
  bool decode_lines(std::int32_t max_lines,
                    std::int64_t stop_at_byte = std::numeric_limits<std::int64_t>::max());

  std::int32_t width() const noexcept;
  // Whole lines decoded: those before the end decision once ran_past_end().
  std::int32_t lines_decoded() const noexcept;
  // Stream bytes the reader has fetched (all of them once ran_past_end()).
  std::int64_t bytes_consumed() const noexcept;
  // The line decoded last: ceil(width / 8) bytes, pel x at bit 7 - (x % 8)
  // of byte x / 8, padding bits 0; nullptr before the first.  Valid until
  // the next call that decodes.
  const std::uint8_t* last_line() const noexcept;

  bool ran_past_end() const noexcept;
  // The decision during which the reader first needed a byte past the end,
  // numbered along the run of pels (pel x of line y is y * width + x); -1
  // when that happened in the decoder's start or has not happened.
  std::int64_t end_decision() const noexcept;

  // The heights the stream's end allows with this width, smallest first:
  // every L >= 1 whose last pel lies less than end_margin decisions before
  // end_decision(), and after whose last line the decoder stood where our
  // encoder's flush leaves it.  At most one for widths above end_margin;
  // empty until ran_past_end().  Necessary, not sufficient: re-encode to be
  // sure.
  std::vector<std::int32_t> heights_at_end() const;

 private:
  struct state;
  std::unique_ptr<state> state_;
};

// ---------------------------------------------------------------------------
// find_size: the sizes that reproduce a stream, most image-like first.
//
// Each width tried is decoded (stream_end_probe) until the reader runs past
// the stream's end.  A width whose reader runs out right after a whole
// number of lines, standing where our encoder's flush leaves it, gives a
// candidate height, proved when those lines decode without running short
// and re-encode to the stream's very bytes.  A proved raster of 4 x n lines
// also reads as a gray image of n rows: both readings are returned, the one
// the raster's bit planes argue for marked preferred.
//
// A scan of many widths sets a wrong width aside as soon as it decodes
// markedly fewer pels per byte than a few reference widths spread over the
// list (wrong widths decode noise; a page at its true width decodes more
// pels per byte, by far for text and by less for an error-diffused
// photograph: the benchmark notes, "The size search").  The widths that
// keep up through the first kilobytes are decoded to the end last, the
// strongest first, until one is proved.  A width whose decoder locks into
// a dense pattern drawn from almost no data is set aside too.  When
// nothing is proved and no width stood out, the widths set aside are
// decoded again to the end: an image no more compressible than that noise
// costs this second pass, many times the first.
//
// Blank images (no black pel) read the same at every width of their pel
// count: each such size is proved, and evidence.black_pels says so.
// Streams written by another coder (padding, a shorter final byte), and
// streams cut short or damaged, have no proved size; the best partial
// readings are returned instead, proved false.
//
// Threads: up to `threads` of the search's own, joined before it returns.
// Prints nothing.  Throws error(invalid_argument) for a width below 1 or
// above 2^31 - 8, a max_lines below 1, or a stream of 2^31 bytes or more;
// std::bad_alloc; or what `progress` throws.

// How much a decoded raster looks like an image.
struct size_evidence {
  // Correlation (phi, -1 to 1) between the pels of neighbouring lines over
  // the whole raster: images hold together from one line to the next.
  double line_correlation = 0;
  // Black pels in the raster; 0 for a blank image.
  std::int64_t black_pels = 0;
  // For a raster of 4 x n lines, read as the four Gray-code planes of a gray
  // image: the line correlation within planes and across their seams, the
  // colour changes in each plane, and plane 3's changes over plane 0's.
  bool has_planes = false;
  double plane_line_correlation = 0;
  double seam_correlation = 0;
  std::array<double, 4> plane_changes{};
  double plane_busyness = 1;
};

struct size_candidate {
  std::int32_t width = 0;
  // Rows in `format` (a gray row is 4 lines of the stream).  For a partial
  // reading: the whole lines decoded plus the one the stream ended in.
  std::int32_t height = 0;
  pixel_format format = pixel_format::bilevel;
  // The stream decodes at this size without running short and re-encodes
  // to the very same bytes.  False: a partial reading, a hint and no more.
  bool proved = false;
  // Proved readings: the likelier of the raster's two readings (bi-level
  // and gray) when it has both; evidence of the decoded raster.
  bool preferred = false;
  size_evidence evidence;
  // Partial readings: pels of the last line decoded when the stream ended,
  // and the pels per byte decoded against the reference widths' median
  // (0 when not measured); stood_out when well ahead of any wrong width.
  std::int64_t into_line = 0;
  double lead = 0;
  bool stood_out = false;
};

struct size_search_options {
  // The widths to try, usual page widths among them first, each once.
  // Empty: the default scan, the usual page widths (fax 1728, 2048, 2432;
  // A5 to A3 and Letter at 72 to 600 dpi), then every width from
  // default_first_width to default_last_width.
  std::vector<std::int32_t> widths;
  static constexpr std::int32_t default_first_width = 400;
  static constexpr std::int32_t default_last_width = 5200;
  // Give up on a width after this many lines of the coded raster (4 per gray row).
  std::int32_t max_lines = 65536;
  // Threads to use; 0: one per CPU this process may run on (its affinity).
  unsigned threads = 0;
  // Decode every width to the end, setting none aside (always so for a
  // single width).
  bool exhaustive = false;
  // Stop once one size is proved (the usual page widths come first).
  bool stop_at_first = false;
  // Called after each width, with the widths done and to do in all (which
  // grows if a second pass starts), from one of the search's threads at a
  // time.  Returning false stops the search; what was proved so far is
  // returned.  Empty: no calls.
  std::function<bool(std::size_t done, std::size_t total)> progress;
};

// What a search did, besides its results.
struct size_search_stats {
  std::size_t widths = 0;           // widths tried
  std::size_t at_line_end = 0;      // ended right after a line, before re-encoding
  std::size_t reproduced = 0;       // widths with a proved size
  std::size_t inside_line = 0;      // ran out inside a line
  std::size_t set_aside_slow = 0;   // fell behind the reference widths, not decoded again
  std::size_t set_aside_dense = 0;  // locked into a dense pattern
  std::size_t line_limit = 0;       // reached max_lines without running out
  bool second_pass = false;         // the widths set aside as slow were decoded again
  bool stopped = false;             // progress returned false
  double seconds = 0;
  unsigned threads = 0;
};

// The proved sizes of `stream`, most image-like first (line correlation,
// then the preferred reading, then the narrower width); when none is
// proved, up to three partial readings, best first.  Empty when the stream
// has fewer than 2 bytes or no width got anywhere.
ABIC_API std::vector<size_candidate> find_size(std::span<const std::uint8_t> stream,
                                               const size_search_options& options = {},
                                               size_search_stats* stats = nullptr);

}  // namespace abic

#endif  // ABIC_ABIC_PROBE_HPP
