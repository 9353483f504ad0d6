/*
 * Feeds decoded rows one at a time from a stream in memory, and sets the bounds that keep a decode
 * from reading or producing too much. One row buffer is reused throughout, so a row is valid only
 * until the next is asked for.
 */
#include "decode/decoded_rows.h"

#include <string>

namespace abic_tool {

decoded_rows::decoded_rows(std::span<const std::uint8_t> stream, std::int32_t width,
                           std::int32_t height, abic::pixel_format format, bool stop_when_short)
    : image_rows(width, height, format),
      decoder_(width, height, format, stream),
      row_(static_cast<std::size_t>(abic::row_stride(width, format))),
      stop_when_short_(stop_when_short) {}

status decoded_rows::next_row(const std::uint8_t*& row) {
  // Once short, every later call fails without touching the decoder.
  if (stopped_short_) return status::failure("the stream is shorter than the image needs");
  decoder_.read_row(row_.data());
  // Tested after the read, since only reading shows that the bytes ran out; the row just decoded
  // is withheld.
  if (stop_when_short_ && decoder_.report().ran_short()) {
    stopped_short_ = true;
    return status::failure("the stream is shorter than the image needs");
  }
  row = row_.data();
  return status::ok();
}

std::uint64_t longest_stream_bytes(std::int32_t width, std::int32_t height,
                                   abic::pixel_format format) {
  const std::uint64_t planes = format == abic::pixel_format::bilevel ? 1 : 4;
  const std::uint64_t lines = planes * static_cast<std::uint64_t>(height);
  const std::uint64_t decisions = lines * (static_cast<std::uint64_t>(width) + 1);
  // A bi-level 1728x2376 image has 2376 * 1729 = 4108104 decisions, giving 8216208 + 1048576 =
  // 9264784 bytes.
  return 2 * decisions + (std::uint64_t{1} << 20);
}

status within_decode_limit(std::int32_t width, std::int32_t height, std::uint64_t max_pixels) {
  const std::uint64_t pixels =
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  if (pixels <= max_pixels) return status::ok();
  return status::failure("a " + std::to_string(width) + "x" + std::to_string(height) +
                         " image is larger than this tool decodes (" + std::to_string(max_pixels) +
                         " pixels; --max-pixels raises the limit)");
}

bool stream_holds_image(decoded_rows& rows) {
  const std::uint8_t* row = nullptr;
  for (std::int32_t y = 0; y < rows.height(); ++y) {
    if (!rows.next_row(row).is_ok()) return false;
  }
  // Needed for rows built without stop_when_short, where next_row succeeds even past the stream's
  // end.
  return !rows.report().ran_short();
}

}  // namespace abic_tool
