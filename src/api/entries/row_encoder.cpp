// abic::row_encoder: an image coded one row at a time into a sink.
//
// A bi-level row is one line of the coded raster and is coded at once.  A
// grayscale row carries a line of each of the four planes, but the stream
// holds plane 0 of every row before plane 1 of any row: plane 0's line is
// coded at once and the other three are kept, packed, until finish() codes
// them plane after plane.  That is the least any encoder can hold, since the
// contexts of plane 1 go on from the end of plane 0.

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "abic/abic.hpp"
#include "api/entries/gray_rows.h"
#include "api/entries/image_shape.h"
#include "api/streams/line_encoder.h"

namespace abic {
namespace {

enum class encoder_phase { open, finished, failed };

[[noreturn]] void misuse(const std::string& what) {
  throw error(errc::usage_error, "abic::row_encoder: " + what);
}

}  // namespace

struct row_encoder::state {
  state(const image_shape& s, byte_sink&& k) : shape(s), sink(std::move(k)), enc(s.width, &sink) {}

  image_shape shape;
  byte_sink sink;  // before enc, which holds its address
  line_encoder enc;
  std::vector<std::uint8_t> planes;  // grayscale: the four plane lines of one row
  std::vector<std::uint8_t> held;    // grayscale: planes 1 to 3 of each row, row after row
  std::int32_t rows = 0;
  encoder_phase phase = encoder_phase::open;
};

row_encoder::row_encoder(std::int32_t width, std::int32_t height, pixel_format format,
                         byte_sink sink) {
  const image_shape shape = image_shape_check(width, height, format, "abic::row_encoder");
  if (!sink) throw error(errc::invalid_argument, "abic::row_encoder: no sink");
  state_ = std::make_unique<state>(shape, std::move(sink));
  if (format == pixel_format::gray4) {
    const std::uint64_t held_bytes =
        3 * std::uint64_t{shape.line_bytes} * static_cast<std::uint64_t>(height);
    if (held_bytes > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max())) {
      throw error(errc::invalid_argument,
                  "abic::row_encoder: the held planes do not fit this platform's memory");
    }
    state_->planes.resize(4 * shape.line_bytes);
    state_->held.reserve(static_cast<std::size_t>(held_bytes));
  }
}

row_encoder::~row_encoder() = default;

void row_encoder::write_row(const std::uint8_t* row) {
  state& s = *state_;
  if (s.phase == encoder_phase::finished) misuse("write_row after finish()");
  if (s.phase == encoder_phase::failed) misuse("the encode failed earlier");
  if (s.rows == s.shape.height) {
    misuse("all " + std::to_string(s.shape.height) + " rows have been written");
  }
  if (row == nullptr && s.shape.row_bytes > 0) {
    throw error(errc::invalid_argument, "abic::row_encoder: no row");
  }
  try {
    if (s.shape.width > 0 && s.shape.format == pixel_format::bilevel) {
      s.enc.encode_line(row);
    } else if (s.shape.width > 0) {
      const std::size_t nb = s.shape.line_bytes;
      gray_row_split(row, s.planes.data(), s.shape.width);
      s.held.insert(s.held.end(), s.planes.begin() + static_cast<std::ptrdiff_t>(nb),
                    s.planes.end());
      s.enc.encode_line(s.planes.data());
    }
  } catch (...) {
    s.phase = encoder_phase::failed;
    throw;
  }
  ++s.rows;
}

void row_encoder::finish() {
  state& s = *state_;
  if (s.phase == encoder_phase::finished) misuse("finish() called twice");
  if (s.phase == encoder_phase::failed) misuse("the encode failed earlier");
  if (s.rows < s.shape.height) {
    misuse("finish() after " + std::to_string(s.rows) + " of " + std::to_string(s.shape.height) +
           " rows");
  }
  try {
    if (s.shape.width > 0 && s.shape.format == pixel_format::gray4) {
      const std::size_t nb = s.shape.line_bytes;
      for (std::size_t plane = 0; plane < 3; ++plane) {
        for (std::int32_t y = 0; y < s.shape.height; ++y) {
          s.enc.encode_line(s.held.data() + (3 * static_cast<std::size_t>(y) + plane) * nb);
        }
      }
      s.held = {};
    }
    s.enc.finish();
  } catch (...) {
    s.phase = encoder_phase::failed;
    throw;
  }
  s.phase = encoder_phase::finished;
}

std::int64_t row_encoder::bytes_written() const noexcept { return state_->enc.bytes_written(); }

std::int32_t row_encoder::rows_written() const noexcept { return state_->rows; }

}  // namespace abic
