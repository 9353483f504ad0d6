#include "api/streams/line_decoder.h"

#include <cassert>
#include <cstring>

#include "coder/arith_decoder.h"
#include "raster/raster_decode_until_ran_out.h"

namespace abic {

line_decoder::line_decoder(std::int32_t width, std::span<const std::uint8_t> stream)
    : reader_(stream) {
  start(width);
}

line_decoder::line_decoder(std::int32_t width, const byte_source* source) : reader_(source) {
  start(width);
}

void line_decoder::start(std::int32_t width) {
  reader_.prime();
  raster_decoder_init(&dec_, reader_.window_data(), reader_.window_length(), width);
  reader_.attach(&dec_.in);
  line_bytes_ = static_cast<std::size_t>((std::int64_t{width} + 7) / 8);
  lines_.assign(2 * line_bytes_, 0);
}

line_decoder::line_decoder(const line_decoder* origin)
    : reader_(origin->reader_),
      line_bytes_(origin->line_bytes_),
      lines_(origin->lines_),
      current_(origin->current_),
      has_line_(origin->has_line_) {
  // A copied bytestring still reads the same memory window, which only a
  // stream in memory guarantees; a source's chunk belongs to its reader.
  assert(reader_.is_memory());
  raster_decoder_copy(&dec_, &origin->dec_);
  reader_.attach(&dec_.in);
}

std::unique_ptr<line_decoder> line_decoder::fork() const {
  return std::unique_ptr<line_decoder>(new line_decoder(this));
}

line_decoder::line_slots line_decoder::begin_line() {
  line_slots slots;
  slots.next = has_line_ ? line_bytes_ - current_ : 0;
  slots.cur = lines_.data() + slots.next;
  // The raster decoder only sets bits.
  if (line_bytes_ > 0) std::memset(slots.cur, 0, line_bytes_);
  slots.prev = last_line();
  return slots;
}

void line_decoder::end_line(const line_slots& slots) {
  current_ = slots.next;
  has_line_ = true;
}

const std::uint8_t* line_decoder::decode_line() {
  const line_slots slots = begin_line();
  raster_decode_line(&dec_, slots.cur, slots.prev);
  end_line(slots);
  reader_.throw_if_failed();
  return slots.cur;
}

std::int32_t line_decoder::decode_line_until_ran_out(raster_decoder* line_start) {
  const line_slots slots = begin_line();
  std::uint8_t* const cur = slots.cur;
  const std::uint8_t* const prev = slots.prev;
  const std::int32_t width = dec_.width;
  std::int32_t column = width;
  if (raster_line_starts_white(dec_, prev)) {
    column = raster_decode_line_until_ran_out(&dec_, cur, prev, reader_.ran_out_flag());
  } else {
    // The line loop outruns the decoder that looks at the reader after every
    // decision; only when the reader turns out to have run out during the
    // line is the line decoded again, from the record as it was before.
    raster_decoder_copy(line_start, &dec_);
    raster_decode_line(&dec_, cur, prev);
    if (reader_.ran_out()) {
      raster_decoder_copy(&dec_, line_start);
      reader_.clear_ran_out();
      std::memset(cur, 0, line_bytes_);
      column = raster_decode_line_until_ran_out(&dec_, cur, prev, reader_.ran_out_flag());
    }
  }
  if (column == width) end_line(slots);
  return column;
}

const std::uint8_t* line_decoder::last_line() const {
  return has_line_ ? lines_.data() + current_ : nullptr;
}

decode_report line_decoder::report() const {
  decode_report report;
  report.bytes_past_end = dec_.in.bytes_past_end;
  report.bytes_consumed = reader_.consumed(dec_.in);
  return report;
}

decode_report line_decoder::report_at_end() const {
  decode_report report = this->report();
  const stream_reader::unused_bytes unused = reader_.unused(dec_.in);
  report.bytes_unused = unused.count;
  report.unused_all_zero = unused.all_zero;
  // Our encoder's flush leaves the decoder of the last decision with every
  // byte fetched and the registers at the flush, as stream_end_probe tests
  // too.  The decoder fetches a byte when its first bit is needed, so a
  // height too small can still have fetched them all; the coded value then
  // is not spent.
  const arith_decoder& c = dec_.coder;
  report.ends_exactly = !report.ran_short() && !report.left_bytes_unused() &&
                        arith_decoder_at_flush(c.code, c.byte, c.bits_left);
  return report;
}

}  // namespace abic
