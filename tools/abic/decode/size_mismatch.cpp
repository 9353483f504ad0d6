/*
 * Explains why a stream and the size it was decoded with do not fit, and suggests a size that
 * does. The decoder's report tells which way they disagree; a search limited to the given width
 * then looks for a height that reproduces the stream. A size is recommended only when re-encoding
 * has proved it, and otherwise the message points to abic probe. Separately, decoding and
 * re-encoding at the given size tells harmless zero padding from a wrong height.
 */
#include "decode/size_mismatch.h"

#include <algorithm>
#include <vector>

#include "abic/abic_probe.hpp"

namespace abic_tool {
namespace {

std::string mode_text(abic::pixel_format format) {
  return format == abic::pixel_format::bilevel ? "bi-level" : "gray";
}

std::string bytes_text(std::int64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// The size the stream's end gives with this width, proved by re-encoding.
std::optional<abic::size_candidate> size_at_width(std::span<const std::uint8_t> stream,
                                                  std::int32_t width) {
  // Only the user's width is tried, on one thread. Candidates that re-encoding did not prove are
  // passed over, so a mere guess never reaches a message.
  abic::size_search_options options;
  options.widths = {width};
  options.threads = 1;
  for (const abic::size_candidate& c : abic::find_size(stream, options)) {
    if (c.proved) return c;
  }
  return std::nullopt;
}

// What the message adds when the stream's end gives a size at this width.
std::string proved_size_text(const abic::size_candidate& found) {
  return "; the stream codes " + std::to_string(found.width) + "x" + std::to_string(found.height) +
         " " + mode_text(found.format) + " exactly (proved by re-encoding): decode with " +
         size_option_text(found.width, found.height, found.format);
}

// ... and when it gives none to a stream that ran short.
std::string short_without_size_text(std::int32_t width, const std::string& name) {
  return "; no height with width " + std::to_string(width) +
         " reproduces the stream: it is cut short or damaged, or the width is wrong (abic probe " +
         name + " searches the widths)";
}

}  // namespace

std::string size_option_text(std::int32_t width, std::int32_t height, abic::pixel_format format) {
  std::string text = "--size " + std::to_string(width) + "x" + std::to_string(height);
  // Bi-level is the mode without a flag, so only gray needs one for the option text to be
  // complete.
  if (format == abic::pixel_format::gray4) text += " --gray";
  return text;
}

// Decodes and re-encodes row by row, comparing the coder's output with the stream as it appears,
// so neither the image nor a second stream is held in memory.
bool stream_reencodes(std::span<const std::uint8_t> stream, std::int32_t width, std::int32_t height,
                      abic::pixel_format format) {
  std::size_t matched = 0;
  bool same = true;
  abic::row_decoder decoder(width, height, format, stream);
  abic::row_encoder encoder(width, height, format, [&](const std::uint8_t* data, std::size_t size) {
    // The length test has to come before std::equal, which would otherwise read past the stream's
    // end. Once a byte has differed, same stays false and short-circuits the rest, including the
    // subtraction.
    same = same && size <= stream.size() - matched &&
           std::equal(data, data + size, stream.begin() + static_cast<std::ptrdiff_t>(matched));
    matched += size;
    return same;  // stop at the first byte that differs
  });
  std::vector<std::uint8_t> row(static_cast<std::size_t>(abic::row_stride(width, format)));
  try {
    for (std::int32_t y = 0; y < height; ++y) {
      decoder.read_row(row.data());
      encoder.write_row(row.data());
    }
    // The encoder may still hold bytes back after the last row, so the comparison is complete only
    // after finish.
    encoder.finish();
  } catch (const abic::error&) {
    return false;  // the sink refused: a byte differed
  }
  // Matching bytes are not enough: output that is merely a prefix of the stream also leaves same
  // true, so the total length must agree and the decoder must have ended exactly at the stream's
  // end.
  return same && matched == stream.size() && decoder.report().ends_exactly;
}

std::string short_stream_message(std::span<const std::uint8_t> stream, std::int32_t width,
                                 std::int32_t height, abic::pixel_format format,
                                 const std::string& name) {
  std::string m = "the stream ends before a " + std::to_string(width) + "x" +
                  std::to_string(height) + " " + mode_text(format) + " image does (" +
                  bytes_text(static_cast<std::int64_t>(stream.size())) + ")";
  // The search runs only when this message is built, and its result decides between advice to
  // decode with another height and advice to search the widths.
  if (const auto found = size_at_width(stream, width)) return m + proved_size_text(*found);
  return m + short_without_size_text(width, name);
}

std::optional<size_mismatch> find_size_mismatch(std::span<const std::uint8_t> stream,
                                                const abic::decode_report& r, std::int32_t width,
                                                std::int32_t height, abic::pixel_format format,
                                                const std::string& name) {
  // An exact end means the size fits, and no search is made.
  if (r.ends_exactly) return std::nullopt;
  const std::string size =
      std::to_string(width) + "x" + std::to_string(height) + " " + mode_text(format);
  const auto total = static_cast<std::int64_t>(stream.size());

  size_mismatch m;
  // There are three ways to miss: the decoder needed more bytes than there were, it used them all
  // without reaching the end of the coded value, or it left some over. Each starts the message;
  // the advice is added further down.
  if (r.ran_short()) {
    m.message = "the stream ends before a " + size + " image does: all " + bytes_text(total) +
                " used and " + bytes_text(r.bytes_past_end) +
                " more read as zeros, so the last rows are guesses";
  } else if (!r.left_bytes_unused()) {
    m.message = "all " + bytes_text(total) +
                " used, but the stream's coded value goes on past "
                "the last row of a " +
                size + " image, so the image is larger (or another coder ended the stream)";
  } else {
    m.message = "only " + std::to_string(r.bytes_consumed) + " of the stream's " +
                bytes_text(total) + " used: " + bytes_text(r.bytes_unused) + " left over, " +
                (r.unused_all_zero ? "all zero" : "not all zero");
    // Zeros alone do not prove padding, so the bytes consumed must also reproduce themselves. With
    // 1000 bytes of which 990 were consumed and 10 are zero, only the first 990 are compared. The
    // cheap zero test comes first to spare the re-encoding.
    if (r.unused_all_zero &&
        stream_reencodes(stream.first(static_cast<std::size_t>(r.bytes_consumed)), width, height,
                         format)) {
      // The only case in which the mismatch is reported as harmless; it returns before the size
      // search, as the given size is already right.
      m.image_exact = true;
      m.message += ": padding after the stream; the " + size + " image is exact";
      return m;
    }
    m.message += ", so the image is larger than " + size;
  }

  // Reached by each case except proven padding. A proved size replaces the general advice below.
  if (const auto found = size_at_width(stream, width)) {
    m.message += proved_size_text(*found);
    return m;
  }
  if (r.ran_short()) {
    m.message += short_without_size_text(width, name);
  } else {
    // Here the stream held enough data for the given size, so the hints are a taller image or the
    // other mode rather than a damaged stream.
    m.message += " (taller? a gray stream, needing --gray?); no height with width " +
                 std::to_string(width) + " reproduces the stream: abic probe " + name +
                 " searches the widths";
  }
  return m;
}

}  // namespace abic_tool
