// abic::stream_end_probe: decoding with a trial width up to the decision
// where the reader first runs past the end of the stream.
//
// It is a line decoder over the stream in memory whose reader ends quietly:
// at the end it hands out zero bytes from a block of its own, without the
// process-wide warning, and marks the moment, so that each line can stop at
// exactly the decision that needed a byte beyond the end
// (line_decoder::decode_line_until_ran_out).  The probe adds the spare
// decoder record that line needs and what the clean-end test needs to know
// of the last line starts.

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "abic/abic_probe.hpp"
#include "api/streams/line_decoder.h"
#include "coder/arith_decoder.h"
#include "raster/raster_decoder.h"

namespace abic {
namespace {

// What the clean-end test needs of the decoder at the start of a line.
struct line_start_registers {
  std::uint32_t code = 0;
  std::uint8_t byte = 0;
  std::int32_t bits_left = 0;
  bool all_fetched = false;
};

// After the last decision of a stream our encoder wrote, the decoder has
// fetched every byte and its registers stand as the flush left them.
bool is_flush_state(const line_start_registers& r) {
  return r.all_fetched && arith_decoder_at_flush(r.code, r.byte, r.bits_left);
}

}  // namespace

struct stream_end_probe::state {
  std::int32_t width = 0;
  std::int32_t stream_length = 0;
  std::optional<line_decoder> lines;  // none for a stream too short to start on
  raster_decoder line_start;          // lent to lines.decode_line_until_ran_out
  bool finished = false;
  std::int64_t end_decision = -1;
  // The registers at the starts of the last end_margin + 1 lines: every line
  // end that may lie within end_margin decisions before the end.
  std::array<line_start_registers, end_margin + 1> starts{};

  line_start_registers registers() const {
    const raster_decoder& dec = lines->record();
    line_start_registers r;
    r.code = dec.coder.code;
    r.byte = dec.coder.byte;
    r.bits_left = dec.coder.bits_left;
    r.all_fetched = !lines->ran_out() && dec.in.pos == stream_length;
    return r;
  }
};

stream_end_probe::stream_end_probe(std::span<const std::uint8_t> stream, std::int32_t width) {
  if (width < 1 || width > std::numeric_limits<std::int32_t>::max() - 7) {
    throw error(errc::invalid_argument, "abic::stream_end_probe: width " + std::to_string(width) +
                                            " outside 1 .. 2^31 - 8");
  }
  if (stream.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw error(errc::invalid_argument,
                "abic::stream_end_probe: streams of 2^31 bytes and more are not probed");
  }
  state_ = std::make_unique<state>();
  state& s = *state_;
  s.width = width;
  s.stream_length = static_cast<std::int32_t>(stream.size());
  // The decoder start reads its first bytes at once, before the reader's
  // hook is attached; a stream shorter than that is past its end already.
  if (s.stream_length < stream_reader::start_bytes) {
    s.finished = true;
    return;
  }
  s.lines.emplace(width, stream);
  s.lines->end_quietly();
}

stream_end_probe::~stream_end_probe() = default;

// The state lives behind its pointer, so the self-references in its decoder
// record survive a move of the probe.
stream_end_probe::stream_end_probe(stream_end_probe&&) noexcept = default;
stream_end_probe& stream_end_probe::operator=(stream_end_probe&&) noexcept = default;

bool stream_end_probe::decode_line() {
  state& s = *state_;
  if (s.finished) return false;
  const std::int32_t lines = s.lines->record().lines_decoded;
  s.starts[static_cast<std::size_t>(lines) % s.starts.size()] = s.registers();
  const std::int32_t column = s.lines->decode_line_until_ran_out(&s.line_start);
  if (column < s.width) {
    s.finished = true;
    s.end_decision = std::int64_t{lines} * s.width + column;
    return false;
  }
  return true;
}

bool stream_end_probe::decode_lines(std::int32_t max_lines, std::int64_t stop_at_byte) {
  while (lines_decoded() < max_lines && bytes_consumed() < stop_at_byte && decode_line()) {
  }
  return ran_past_end();
}

std::int32_t stream_end_probe::width() const noexcept { return state_->width; }

std::int32_t stream_end_probe::lines_decoded() const noexcept {
  return state_->lines ? state_->lines->record().lines_decoded : 0;
}

std::int64_t stream_end_probe::bytes_consumed() const noexcept {
  return state_->lines ? state_->lines->report().bytes_consumed : state_->stream_length;
}

const std::uint8_t* stream_end_probe::last_line() const noexcept {
  return state_->lines ? state_->lines->last_line() : nullptr;
}

bool stream_end_probe::ran_past_end() const noexcept {
  return state_->lines ? state_->lines->ran_out() : true;
}

std::int64_t stream_end_probe::end_decision() const noexcept { return state_->end_decision; }

std::vector<std::int32_t> stream_end_probe::heights_at_end() const {
  const state& s = *state_;
  std::vector<std::int32_t> heights;
  if (s.end_decision < 0) return heights;
  const std::int64_t width = s.width;
  const std::int64_t last = s.end_decision / width;  // == lines_decoded()
  const std::int64_t first =
      std::max<std::int64_t>(1, (s.end_decision - end_margin + width) / width);
  for (std::int64_t lines = first; lines <= last; ++lines) {
    if (is_flush_state(s.starts[static_cast<std::size_t>(lines) % s.starts.size()])) {
      heights.push_back(static_cast<std::int32_t>(lines));
    }
  }
  return heights;
}

}  // namespace abic
