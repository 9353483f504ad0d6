// abic probe: finding the size of a stream whose width and height were lost.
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
// Running past the end is what a probe looks for, so unlike abic::decode it
// prints no warning.
#ifndef ABIC_ABIC_PROBE_HPP
#define ABIC_ABIC_PROBE_HPP

#include <cstdint>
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

}  // namespace abic

#endif  // ABIC_ABIC_PROBE_HPP
