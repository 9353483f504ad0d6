// The rows of an ABIC stream as they are decoded, for a writer.
//
// Each row is decoded when the writer asks for it (abic::row_decoder over
// the stream in memory), so a decode holds a few lines of pixels whatever
// the image's size, in both modes.
#ifndef ABIC_TOOL_DECODE_DECODED_ROWS_H
#define ABIC_TOOL_DECODE_DECODED_ROWS_H

#include <cstdint>
#include <span>
#include <vector>

#include "abic/abic.hpp"
#include "formats/image_rows.h"

namespace abic_tool {

class decoded_rows final : public image_rows {
 public:
  // With `stop_when_short`, the first row for which the decoder had to read
  // past the stream's end fails (stopped_short()), so that a stream known
  // to be bad costs no more work.  `stream` must outlive this.
  decoded_rows(std::span<const std::uint8_t> stream, std::int32_t width, std::int32_t height,
               abic::pixel_format format, bool stop_when_short);

  status next_row(const std::uint8_t*& row) override;

  // Complete once every row has been taken.
  const abic::decode_report& report() const noexcept { return decoder_.report(); }
  bool stopped_short() const noexcept { return stopped_short_; }

 private:
  abic::row_decoder decoder_;
  std::vector<std::uint8_t> row_;
  bool stop_when_short_;
  bool stopped_short_ = false;
};

// The most stream bytes a decode of that size can consume, whatever the
// stream: a decision renormalises by at most 12 bits (an LPS at the
// smallest width, 0x0001 of an interval kept at 13 bits), and bit stuffing
// adds at most one bit in eight; so 2 bytes a decision, a pixel being one
// decision per plane and each line one more, plus 1 MiB.  A longer input
// holds bytes no decode reads, and is refused before all of it is read (a
// device, a pipe that never ends).
std::uint64_t longest_stream_bytes(std::int32_t width, std::int32_t height,
                                   abic::pixel_format format);

// A failure naming the size and the limit when a decode of that size would
// pass `max_pixels` (--max-pixels): checked before a stream is read.
status within_decode_limit(std::int32_t width, std::int32_t height, std::uint64_t max_pixels);

// Decodes every row of `rows` and drops it: true when the stream held the
// whole image (a check before output that cannot be taken back).
bool stream_holds_image(decoded_rows& rows);

}  // namespace abic_tool

#endif
