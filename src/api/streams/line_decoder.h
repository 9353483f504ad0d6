#ifndef ABIC_API_STREAMS_LINE_DECODER_H
#define ABIC_API_STREAMS_LINE_DECODER_H

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "abic/abic.hpp"
#include "api/streams/stream_reader.h"
#include "raster/raster_decoder.h"

namespace abic {

// Decodes the coded raster one line at a time from a stream reader, keeping
// only the line just decoded and the one before it (the decoder reads pels of
// the line above).  Memory: two lines, the decoder record and, for a source,
// the reader's chunk.
//
// The record points into itself (the arithmetic decoder at its bytestring,
// the bytestring's hook at the reader), so it lives behind a pointer and is
// never moved.
class line_decoder {
 public:
  line_decoder(std::int32_t width, std::span<const std::uint8_t> stream);
  line_decoder(std::int32_t width, const byte_source* source);
  line_decoder(const line_decoder&) = delete;
  line_decoder& operator=(const line_decoder&) = delete;

  // Decodes the next line: ceil(width / 8) bytes, padding bits 0, valid
  // until the call after next.  Throws what the source failed with.
  const std::uint8_t* decode_line();

  // A second decoder that goes on from exactly where this one stands: the
  // registers, the 128 contexts, the carried context, the last line and the
  // stream position.  Streams in memory only.
  std::unique_ptr<line_decoder> fork() const;

  // What the decode has learned so far, without the unused bytes.
  decode_report report() const;
  // The same with the stream's unused bytes counted and looked at: once,
  // after the last line (it reads every unused byte the reader holds).
  decode_report report_at_end() const;

  // The stream-end probe's decoding, for a stream in memory of under 2^31
  // bytes.  end_quietly() first: the reader then reads past the end quietly
  // and marks the moment it first needs a byte beyond it.
  void end_quietly() { reader_.end_quietly(); }
  bool ran_out() const { return reader_.ran_out(); }

  // Decodes the next line as decode_line does, but stops at the decision
  // during which the reader ran out (raster_decode_line_until_ran_out).
  // Returns that decision's column, or the width when the line was decoded
  // whole; it is then last_line().  `line_start` is the caller's spare
  // record, for going back to the line's start.  After a stop nothing more
  // is to be decoded.
  std::int32_t decode_line_until_ran_out(raster_decoder* line_start);

  // The line decoded last, nullptr before the first; valid until the call
  // after next that decodes.
  const std::uint8_t* last_line() const;
  const raster_decoder& record() const { return dec_; }

 private:
  explicit line_decoder(const line_decoder* origin);
  void start(std::int32_t width);

  // The slot the next line is decoded into, cleared, and the line above it
  // (nullptr before the first); end_line makes that slot the last line.
  struct line_slots {
    std::size_t next = 0;
    std::uint8_t* cur = nullptr;
    const std::uint8_t* prev = nullptr;
  };
  line_slots begin_line();
  void end_line(const line_slots& slots);

  stream_reader reader_;
  raster_decoder dec_;
  std::size_t line_bytes_ = 0;
  std::vector<std::uint8_t> lines_;  // two lines, used in turn
  std::size_t current_ = 0;          // offset of the line decoded last
  bool has_line_ = false;
};

}  // namespace abic

#endif
