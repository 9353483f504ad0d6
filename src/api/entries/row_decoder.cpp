// abic::row_decoder: an image decoded one row at a time.
//
// A bi-level stream is decoded a line per row.  A grayscale stream holds all
// of plane 0 before plane 1, and plane 3's row 0 lies near its end, so the
// first row needs the first three planes decoded.  Two ways to get there:
//
//   from a byte_source (read once): the first read_row decodes planes 0 to 2
//     and keeps them packed, 3 x height x ceil(width / 8) bytes; each row
//     then decodes one line of plane 3 and joins it with the held lines.
//
//   from a stream in memory (re-readable): the first read_row decodes planes
//     0 to 2 once without keeping them, stopping at each plane's start to
//     fork the decoder (registers, 128 contexts, carried context, last line
//     of the plane before, stream position).  The four decoders then run in
//     lockstep, one line of each plane per row: memory stays a few lines,
//     for 7/4 of the decoding work.

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "abic/abic.hpp"
#include "api/entries/gray_rows.h"
#include "api/entries/image_shape.h"
#include "api/streams/line_decoder.h"

namespace abic {
namespace {

[[noreturn]] void misuse(const std::string& what) {
  throw error(errc::usage_error, "abic::row_decoder: " + what);
}

}  // namespace

struct row_decoder::state {
  explicit state(const image_shape& s) : shape(s) {}

  // Defined in the class, so that they stay out of the library's exports.
  void prepare_gray() {
    const std::size_t nb = shape.line_bytes;
    const auto height = static_cast<std::size_t>(shape.height);
    planes.resize(4 * nb);
    if (source) {
      const std::uint64_t held_bytes = 3 * std::uint64_t{nb} * std::uint64_t{height};
      if (held_bytes > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max())) {
        throw error(errc::invalid_argument,
                    "abic::row_decoder: the held planes do not fit this platform's memory");
      }
      held.resize(static_cast<std::size_t>(held_bytes));
      for (std::size_t line = 0; line < 3 * height; ++line) {
        std::memcpy(held.data() + line * nb, dec->decode_line(), nb);
      }
    } else {
      for (auto& fork : forks) {
        fork = dec->fork();
        for (std::size_t y = 0; y < height; ++y) (void)dec->decode_line();
      }
    }
    prepared = true;
  }

  void decode_row(std::uint8_t* row) {
    const std::size_t nb = shape.line_bytes;
    if (shape.format == pixel_format::bilevel) {
      std::memcpy(row, dec->decode_line(), nb);
      return;
    }
    if (!prepared) prepare_gray();
    const auto y = static_cast<std::size_t>(rows);
    const auto height = static_cast<std::size_t>(shape.height);
    for (std::size_t plane = 0; plane < 3; ++plane) {
      const std::uint8_t* line =
          source ? held.data() + (plane * height + y) * nb : forks[plane]->decode_line();
      std::memcpy(planes.data() + plane * nb, line, nb);
    }
    std::memcpy(planes.data() + 3 * nb, dec->decode_line(), nb);
    gray_row_join(planes.data(), row, shape.width);
  }

  image_shape shape;
  byte_source source;  // empty for a stream in memory; before `dec`, which holds its address
  std::unique_ptr<line_decoder> dec;       // the one decoder; grayscale: plane 3's once prepared
  std::unique_ptr<line_decoder> forks[3];  // grayscale in memory: planes 0 to 2 in lockstep
  std::vector<std::uint8_t> planes;        // grayscale: the four plane lines of one row
  std::vector<std::uint8_t> held;          // grayscale from a source: planes 0 to 2, plane-major
  bool prepared = false;
  bool failed = false;
  std::int32_t rows = 0;
  decode_report report;
};

row_decoder::row_decoder(std::int32_t width, std::int32_t height, pixel_format format,
                         byte_source source) {
  const image_shape shape = image_shape_check(width, height, format, "abic::row_decoder");
  if (!source) throw error(errc::invalid_argument, "abic::row_decoder: no source");
  state_ = std::make_unique<state>(shape);
  state_->source = std::move(source);
  state_->dec = std::make_unique<line_decoder>(width, &state_->source);
  state_->report = height == 0 ? state_->dec->report_at_end() : state_->dec->report();
}

row_decoder::row_decoder(std::int32_t width, std::int32_t height, pixel_format format,
                         std::span<const std::uint8_t> stream) {
  const image_shape shape = image_shape_check(width, height, format, "abic::row_decoder");
  state_ = std::make_unique<state>(shape);
  state_->dec = std::make_unique<line_decoder>(width, stream);
  state_->report = height == 0 ? state_->dec->report_at_end() : state_->dec->report();
}

row_decoder::~row_decoder() = default;

void row_decoder::read_row(std::uint8_t* row) {
  state& s = *state_;
  if (s.failed) misuse("the decode failed earlier");
  if (s.rows == s.shape.height) {
    misuse("all " + std::to_string(s.shape.height) + " rows have been read");
  }
  if (row == nullptr && s.shape.row_bytes > 0) {
    throw error(errc::invalid_argument, "abic::row_decoder: no row");
  }
  try {
    // A line of width 0 holds no decision.
    if (s.shape.width > 0) s.decode_row(row);
  } catch (...) {
    s.failed = true;
    throw;
  }
  ++s.rows;
  s.report = s.rows == s.shape.height ? s.dec->report_at_end() : s.dec->report();
}

std::int32_t row_decoder::rows_read() const noexcept { return state_->rows; }

const decode_report& row_decoder::report() const noexcept { return state_->report; }

}  // namespace abic
