// abic::stream_end_probe, the C++ API's search for where a stream ends, on
// any stream and width, and on streams our encoder wrote.
//
// Any stream: the probe must refuse only the widths it documents, decode
// the lines abic::decode decodes (its own pel-by-pel decoder with white
// runs, written apart), stop where the reader first needs a byte past the
// end, and offer only heights within the end margin of that decision.
// Our streams: decoded with their true width, the end must come within the
// margin after the last pel, and the true height (4 x height lines for
// grayscale) must be among the heights offered, the only one above 8 pels.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "abic/abic.hpp"
#include "abic/abic_probe.hpp"
#include "fuzz_image.h"

namespace {

using abic::stream_end_probe;
using abic_fuzz::fuzz_require;

constexpr std::int32_t widest = std::int32_t{1} << 20;  // two lines stay small

// What the probe says about the end, checked against its own numbers.
void check_end(const stream_end_probe& probe, std::span<const std::uint8_t> stream) {
  const std::int64_t width = probe.width();
  const std::int64_t lines = probe.lines_decoded();
  if (!probe.ran_past_end()) {
    fuzz_require(probe.heights_at_end().empty(), "no height before the end");
    return;
  }
  fuzz_require(probe.bytes_consumed() == static_cast<std::int64_t>(stream.size()),
               "at the end every byte has been fetched");
  if (probe.end_decision() < 0) {
    fuzz_require(lines == 0, "an end in the decoder's start decodes no line");
  } else {
    fuzz_require(
        probe.end_decision() >= lines * width && probe.end_decision() < (lines + 1) * width,
        "the end lies in the line after the whole ones");
  }
  for (const std::int32_t h : probe.heights_at_end()) {
    const std::int64_t after_last = probe.end_decision() - std::int64_t{h} * width;
    fuzz_require(
        h >= 1 && h <= lines && after_last >= 0 && after_last < stream_end_probe::end_margin,
        "a height ends within the margin before the end decision");
  }
}

void probe_any_stream(abic_fuzz::fuzz_input& in, bool raw) {
  const std::int32_t width = raw ? in.take_i32() : 1 + in.take_u16() % 1100;
  const std::uint8_t asked = in.take_u8();
  const std::span<const std::uint8_t> stream(in.rest(), in.rest_size());
  if (width < 1 || width > INT32_MAX - 7) {  // above 2^31 - 8
    bool refused = false;
    try {
      stream_end_probe probe(stream, width);
    } catch (const abic::error& e) {
      refused = e.code() == abic::errc::invalid_argument;
    }
    fuzz_require(refused, "a width outside 1 to 2^31 - 8 must be refused");
    return;
  }
  if (width > widest) return;
  const std::int32_t max_lines =
      static_cast<std::int32_t>(std::min<std::int64_t>(asked, abic_fuzz::max_coded_pels / width));

  // The lines as abic::decode gives them, rows of ceil(width / 8) bytes.
  const abic::decode_result decoded =
      abic::decode(stream, width, max_lines, abic::pixel_format::bilevel);
  const auto line_bytes = static_cast<std::size_t>((std::int64_t{width} + 7) / 8);
  stream_end_probe probe(stream, width);
  for (std::int32_t y = 0; y < max_lines && probe.decode_line(); ++y) {
    fuzz_require(std::memcmp(probe.last_line(), decoded.image.row(y), line_bytes) == 0,
                 "the probe's lines must be abic::decode's");
  }
  check_end(probe, stream);
  if (!probe.ran_past_end()) {
    fuzz_require(probe.lines_decoded() == max_lines, "lines until the end or the limit");
  }
}

void probe_our_stream(abic_fuzz::fuzz_input& in, bool gray) {
  const std::int32_t width = 1 + in.take_u16() % 1100;
  const std::int32_t per_row = gray ? 4 : 1;
  const std::int32_t height = static_cast<std::int32_t>(std::min<std::int64_t>(
      1 + in.take_u8(), abic_fuzz::max_coded_pels / (per_row * std::int64_t{width})));
  if (height < 1) return;
  const auto format = gray ? abic::pixel_format::gray4 : abic::pixel_format::bilevel;
  const std::int32_t stride = abic::row_stride(width, format);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride) *
                                   static_cast<std::size_t>(height));
  for (std::size_t i = 0; i < pixels.size() && in.rest_size() > 0; ++i) {
    pixels[i] = in.rest()[i % in.rest_size()];
  }
  const std::vector<std::uint8_t> stream =
      abic::encode({pixels.data(), width, height, stride, format});

  const std::int32_t lines = per_row * height;
  stream_end_probe probe(stream, width);
  fuzz_require(probe.decode_lines(lines + stream_end_probe::end_margin),
               "our stream must end within the margin after its last pel");
  check_end(probe, stream);
  const std::int64_t pels = std::int64_t{lines} * width;
  fuzz_require(
      probe.end_decision() >= pels && probe.end_decision() < pels + stream_end_probe::end_margin,
      "the true width's end comes within the margin after the last pel");
  const std::vector<std::int32_t> heights = probe.heights_at_end();
  const bool found = std::find(heights.begin(), heights.end(), lines) != heights.end();
  fuzz_require(found && (width <= stream_end_probe::end_margin || heights.size() == 1),
               "the true height must be offered, alone above 8 pels");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  abic_fuzz::fuzz_input in(data, size);
  const std::uint8_t mode = in.take_u8();
  if ((mode & 1) != 0) {
    probe_our_stream(in, (mode & 2) != 0);
  } else {
    probe_any_stream(in, (mode & 2) != 0);
  }
  return 0;
}
