// abic::stream_end_probe: decoding with a trial width up to the decision
// where the reader first runs past the end of the stream.
//
// Lines go through raster_decode_line, the decoder's own loop, with a copy of
// the decoder record (1 KiB) taken before each: when the reader turns out to
// have run past the end during a line, the copy is put back and that one
// line is decoded again decision by decision (pel_decode_line) to find the
// exact decision.  Lines that start white go through pel_decode_line from
// the start, which takes white runs in steps.
//
// The reader's end-of-stream hook marks the moment it first runs out and
// hands out zero bytes from a block of our own from then on: the decode
// reads exactly what the plain reader would give past the end, without the
// process-wide warning.

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "abic/abic_probe.hpp"
#include "api/pel_line_decoder.h"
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
// fetched every byte, `code` is 0 (the value read so far is the final base
// itself) and the bits of the last byte not yet taken are the flush's zero
// padding.
bool is_flush_state(const line_start_registers& r) {
  const std::uint32_t unread = static_cast<std::uint32_t>(r.byte) & ((1u << r.bits_left) - 1u);
  return r.all_fetched && r.code == 0 && unread == 0;
}

bool is_white(const std::uint8_t* line, std::size_t bytes) {
  std::size_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, line + i, sizeof word);
    if (word != 0) return false;
  }
  for (; i < bytes; ++i) {
    if (line[i] != 0) return false;
  }
  return true;
}

}  // namespace

struct stream_end_probe::state {
  raster_decoder dec;         // coder.in points at dec.in: never moved
  raster_decoder line_start;  // dec as it was before the current line
  std::int32_t stream_length = 0;
  std::size_t line_bytes = 0;
  std::vector<std::uint8_t> lines;  // two lines, used in turn
  std::size_t current = 0;          // offset of the line decoded last
  bool has_line = false;
  bool line_above_white = true;  // the line above holds no black pel (none yet)
  bool ran_out = false;          // set by the hook; the reader is past the end
  bool finished = false;
  std::int64_t end_decision = -1;
  // The registers at the starts of the last end_margin + 1 lines: every line
  // end that may lie within end_margin decisions before the end.
  std::array<line_start_registers, end_margin + 1> starts{};
  std::array<std::uint8_t, 64> zeros{};

  static bool reader_ran_out(bytestring* in) {
    auto* self = static_cast<state*>(in->boundary_context);
    self->ran_out = true;
    in->data = self->zeros.data();
    in->size = static_cast<std::int32_t>(self->zeros.size());
    in->length = in->size;
    in->pos = 0;
    return true;
  }

  void attach_hook() {
    dec.coder.in = &dec.in;
    dec.in.at_boundary = &reader_ran_out;
    dec.in.boundary_context = this;
  }

  line_start_registers registers() const {
    line_start_registers r;
    r.code = dec.coder.code;
    r.byte = dec.coder.byte;
    r.bits_left = dec.coder.bits_left;
    r.all_fetched = !ran_out && dec.in.pos == stream_length;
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
  s.stream_length = static_cast<std::int32_t>(stream.size());
  // The decoder start reads its first bytes at once, before a hook can be
  // attached; a stream shorter than that is past its end already.
  if (s.stream_length < 2) {
    raster_decoder_init(&s.dec, s.zeros.data(), static_cast<std::int32_t>(s.zeros.size()), width);
    s.ran_out = true;
    s.finished = true;
  } else {
    raster_decoder_init(&s.dec, stream.data(), s.stream_length, width);
  }
  s.attach_hook();
  s.line_bytes = static_cast<std::size_t>((std::int64_t{width} + 7) / 8);
  s.lines.assign(2 * s.line_bytes, 0);
}

stream_end_probe::~stream_end_probe() = default;

// The state lives behind its pointer, so the self-references in its decoder
// record survive a move of the probe.
stream_end_probe::stream_end_probe(stream_end_probe&&) noexcept = default;
stream_end_probe& stream_end_probe::operator=(stream_end_probe&&) noexcept = default;

bool stream_end_probe::decode_line() {
  state& s = *state_;
  if (s.finished) return false;
  const std::int32_t width = s.dec.width;
  const std::int32_t lines = s.dec.lines_decoded;
  s.starts[static_cast<std::size_t>(lines) % s.starts.size()] = s.registers();

  const std::size_t next = s.has_line ? s.line_bytes - s.current : 0;
  std::uint8_t* cur = s.lines.data() + next;
  std::memset(cur, 0, s.line_bytes);
  const std::uint8_t* prev = s.has_line ? s.lines.data() + s.current : nullptr;

  std::int32_t column = width;
  if (s.line_above_white && pel_line_starts_white(s.dec)) {
    column = pel_decode_line(&s.dec, cur, prev, &s.ran_out);
  } else {
    s.line_start = s.dec;
    raster_decode_line(&s.dec, cur, prev);
    if (s.ran_out) {
      s.dec = s.line_start;
      s.attach_hook();
      s.ran_out = false;
      std::memset(cur, 0, s.line_bytes);
      column = pel_decode_line(&s.dec, cur, prev, &s.ran_out);
    }
  }
  if (column < width) {
    s.finished = true;
    s.end_decision = std::int64_t{lines} * width + column;
    return false;
  }
  s.current = next;
  s.has_line = true;
  s.line_above_white = is_white(cur, s.line_bytes);
  return true;
}

bool stream_end_probe::decode_lines(std::int32_t max_lines, std::int64_t stop_at_byte) {
  while (lines_decoded() < max_lines && bytes_consumed() < stop_at_byte && decode_line()) {
  }
  return ran_past_end();
}

std::int32_t stream_end_probe::width() const noexcept { return state_->dec.width; }

std::int32_t stream_end_probe::lines_decoded() const noexcept { return state_->dec.lines_decoded; }

std::int64_t stream_end_probe::bytes_consumed() const noexcept {
  return state_->ran_out ? state_->stream_length : state_->dec.in.pos;
}

const std::uint8_t* stream_end_probe::last_line() const noexcept {
  return state_->has_line ? state_->lines.data() + state_->current : nullptr;
}

bool stream_end_probe::ran_past_end() const noexcept { return state_->ran_out; }

std::int64_t stream_end_probe::end_decision() const noexcept { return state_->end_decision; }

std::vector<std::int32_t> stream_end_probe::heights_at_end() const {
  const state& s = *state_;
  std::vector<std::int32_t> heights;
  if (s.end_decision < 0) return heights;
  const std::int64_t width = s.dec.width;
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
