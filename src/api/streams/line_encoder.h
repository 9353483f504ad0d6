#ifndef ABIC_API_STREAMS_LINE_ENCODER_H
#define ABIC_API_STREAMS_LINE_ENCODER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "abic/abic.hpp"
#include "api/streams/stream_writer.h"
#include "raster/raster_encoder.h"

namespace abic {

// Codes the lines of a raster in order through one raster_encoder, keeping
// copies of the two lines coded last, which the line encoder reads for the
// context of the next line.  Memory: three lines, the encoder record and the
// writer's buffer.
//
// The record points into itself (the arithmetic encoder at its bytestring,
// the bytestring's hook at the writer), so it is never moved.
class line_encoder {
 public:
  // Grows `stream` into exactly the stream.
  line_encoder(std::int32_t width, std::vector<std::uint8_t>* stream);
  // Writes the stream to `sink`, which must outlive the encoder.
  line_encoder(std::int32_t width, const byte_sink* sink);
  line_encoder(const line_encoder&) = delete;
  line_encoder& operator=(const line_encoder&) = delete;

  // Codes the next line, ceil(width / 8) bytes (padding bits ignored).
  // Throws what the sink failed with.
  void encode_line(const std::uint8_t* line);
  // Flushes the coder after the last line and hands over the rest.
  void finish();
  std::int64_t bytes_written() const { return writer_.bytes_written(enc_.out); }

 private:
  void start(std::int32_t width);

  stream_writer writer_;
  raster_encoder enc_;
  std::size_t line_bytes_ = 0;
  std::vector<std::uint8_t> lines_;  // three lines, used in turn
  std::int64_t lines_coded_ = 0;
};

}  // namespace abic

#endif
