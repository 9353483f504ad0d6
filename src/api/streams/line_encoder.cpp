/*
 * Codes a raster line by line into a growing vector or a sink. Both constructors go through start,
 * which sets the encoder over the writer's first window and then attaches the hook. encode_line
 * then takes the lines in order, and finish comes last.
 */
#include "api/streams/line_encoder.h"

#include <cstring>

namespace abic {

line_encoder::line_encoder(std::int32_t width, std::vector<std::uint8_t>* stream)
    : writer_(stream) {
  start(width);
}

line_encoder::line_encoder(std::int32_t width, const byte_sink* sink) : writer_(sink) {
  start(width);
}

void line_encoder::start(std::int32_t width) {
  raster_encoder_init(&enc_, writer_.window_data(), writer_.window_size(), width);
  writer_.attach(&enc_.out);
  line_bytes_ = static_cast<std::size_t>((std::int64_t{width} + 7) / 8);
  lines_.assign(3 * line_bytes_, 0);
}

void line_encoder::encode_line(const std::uint8_t* line) {
  // Width 0 codes no decision on any line.
  if (line_bytes_ > 0) {
    const auto slot = [this](std::int64_t n) {
      return lines_.data() + static_cast<std::size_t>(n % 3) * line_bytes_;
    };
    std::uint8_t* cur = slot(lines_coded_);
    std::memcpy(cur, line, line_bytes_);
    const std::uint8_t* prev = lines_coded_ >= 1 ? slot(lines_coded_ - 1) : nullptr;
    const std::uint8_t* prev2 = lines_coded_ >= 2 ? slot(lines_coded_ - 2) : nullptr;
    (void)raster_encode_line(&enc_, cur, prev, prev2);
  }
  ++lines_coded_;
  writer_.throw_if_failed();
}

void line_encoder::finish() {
  arith_encoder_flush(&enc_.coder);
  writer_.finish(&enc_.out);
}

}  // namespace abic
