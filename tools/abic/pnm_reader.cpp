/*
 * Reads PBM, PGM, PPM and PAM images, plain or binary, from memory into a source_image holding
 * packed bits or gray samples. read_pnm_at picks the format from the magic number, has a header
 * reader fill a pnm_header, and hands the raster to the reader for that kind. All of them advance
 * one shared pnm_scanner, so each step must leave it exactly where the next begins. The raster
 * readers compare the bytes left with the least the image needs before they allocate for it. The
 * scanner's final position then shows whether another image follows.
 */
#include "pnm_reader.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "gray_from_colour.h"
#include "size_limit.h"

namespace abic_tool {
namespace {

// The set is fixed, where isspace would depend on the locale.
bool is_pnm_space(std::uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Walks the bytes of a PNM file.  Netpbm allows a '#' comment, running to the
// end of its line, wherever whitespace may stand in the header, and its
// readers of the plain formats skip comments in the raster too.
class pnm_scanner {
 public:
  explicit pnm_scanner(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t remaining() const noexcept { return bytes_.size() - pos_; }
  std::size_t position() const noexcept { return pos_; }
  bool at_end() const noexcept { return pos_ == bytes_.size(); }
  // peek, take and skip do not check for the end: the caller must have tested at_end() or
  // remaining() first.
  std::uint8_t peek() const noexcept { return bytes_[pos_]; }
  std::uint8_t take() noexcept { return bytes_[pos_++]; }
  const std::uint8_t* here() const noexcept { return bytes_.data() + pos_; }
  void skip(std::size_t count) noexcept { pos_ += count; }

  // A comment is skipped up to its line end only; the line end itself then goes as whitespace on
  // the next turn of the loop.
  void skip_space_and_comments() noexcept {
    while (!at_end()) {
      if (is_pnm_space(peek())) {
        ++pos_;
      } else if (peek() == '#') {
        while (!at_end() && peek() != '\n' && peek() != '\r') ++pos_;
      } else {
        return;
      }
    }
  }

  // An unsigned decimal number after optional whitespace; nullopt when there
  // is no digit or the value exceeds `max`.  Sets `too_large` in the latter
  // case so the caller can say which.
  std::optional<std::uint32_t> read_number(std::uint32_t max, bool& too_large) noexcept {
    skip_space_and_comments();
    too_large = false;
    // A sign is not a digit, so "-1" gives nullopt with too_large false.
    if (at_end() || peek() < '0' || peek() > '9') return std::nullopt;
    std::uint64_t value = 0;
    while (!at_end() && peek() >= '0' && peek() <= '9') {
      // Testing after each digit keeps value below ten times max plus ten, so 64 bits suffice
      // however long the number is. With max 255, "2560" stops at 256, leaving the scanner before
      // the final 0.
      value = value * 10 + static_cast<std::uint64_t>(take() - '0');
      if (value > max) {
        too_large = true;
        return std::nullopt;
      }
    }
    // The byte that ended the number is not consumed. read_header depends on this to find the
    // single whitespace byte before a binary raster.
    return static_cast<std::uint32_t>(value);
  }

 private:
  std::span<const std::uint8_t> bytes_;
  // Must never pass bytes_.size(), or the subtraction in remaining() would wrap to a huge count.
  std::size_t pos_ = 0;
};

struct pnm_header {
  char kind = 0;  // '1' to '7'
  std::int32_t width = 0;
  std::int32_t height = 0;
  // Stays 1 for PBM, whose header has no maxval.
  std::uint32_t maxval = 1;
  pixel_layout layout;  // PPM: red, green, blue; PAM: as its DEPTH and TUPLTYPE say
};

// Width and height end up in int32_t, and a number within this limit keeps its value in that cast.
constexpr std::uint32_t max_dimension = std::numeric_limits<std::int32_t>::max();

// Reads the header of kinds '1' to '6', after the magic number. On success a binary format's
// scanner stands on the first raster byte, a plain one's just after the last header number.
status read_header(pnm_scanner& in, const char* name, pnm_header& header,
                   const read_limits& limits) {
  bool too_large = false;
  const auto width = in.read_number(max_dimension, too_large);
  if (!width) {
    return status::failure(too_large ? std::string(name) + " width is too large"
                                     : std::string("bad ") + name + " header: no width");
  }
  const auto height = in.read_number(max_dimension, too_large);
  if (!height) {
    return status::failure(too_large ? std::string(name) + " height is too large"
                                     : std::string("bad ") + name + " header: no height");
  }
  header.width = static_cast<std::int32_t>(*width);
  header.height = static_cast<std::int32_t>(*height);
  // Kinds '1' and '4' must skip this step: reading a maxval there would swallow the start of the
  // raster.
  if (header.kind == '2' || header.kind == '5' || header.kind == '3' || header.kind == '6') {
    const auto maxval = in.read_number(65535, too_large);
    if (!maxval || *maxval == 0) {
      return status::failure(std::string("bad ") + name + " header: maxval must be 1 to 65535");
    }
    header.maxval = *maxval;
  }
  // The raster readers divide by the width, the stride or the row size, so a zero must not get
  // past this point.
  if (header.width == 0 || header.height == 0) {
    return status::failure(std::string(name) + " image has no pixels (" +
                           std::to_string(header.width) + "x" + std::to_string(header.height) +
                           ")");
  }
  // Both factors are below 2^31, so the product fits in 64 bits.
  const std::uint64_t pixels =
      static_cast<std::uint64_t>(header.width) * static_cast<std::uint64_t>(header.height);
  if (pixels > limits.max_pixels) {
    return status::failure(std::string(name) + " image of " + std::to_string(header.width) + "x" +
                           std::to_string(header.height) + " pixels" +
                           larger_than_accepted(limits));
  }
  // The binary formats put exactly one whitespace byte between the header
  // and the raster; the raster may begin with any byte value after it.
  if (header.kind == '4' || header.kind == '5' || header.kind == '6') {
    if (in.at_end() || !is_pnm_space(in.peek())) {
      return status::failure(std::string("bad ") + name + " header: no space before raster");
    }
    in.skip(1);
  }
  return status::ok();
}

// `rows` counts complete rows only; a row that is partly there is left out.
std::string truncated(const char* name, std::uint64_t rows, std::int32_t height) {
  return std::string(name) + " data is truncated: " + std::to_string(rows) + " of " +
         std::to_string(height) + " rows present";
}

source_image bilevel_image(const pnm_header& header, const char* description) {
  source_image image;
  image.width = header.width;
  image.height = header.height;
  image.bilevel = true;
  image.description = description;
  return image;
}

source_image gray_image(const pnm_header& header, const char* description) {
  source_image image;
  image.width = header.width;
  image.height = header.height;
  image.bilevel = false;
  image.maxval = header.maxval;
  image.description = description;
  return image;
}

image_result read_p4(pnm_scanner& in, const pnm_header& header) {
  source_image image = bilevel_image(header, "PBM");
  const std::size_t stride = image.bits_stride();
  const std::uint64_t need = std::uint64_t{stride} * image.rows();
  // The division rounds down: with a stride of 10 and 25 bytes left, the message says 2 rows are
  // present.
  if (in.remaining() < need) {
    return image_result::failure(truncated("PBM", in.remaining() / stride, image.height));
  }
  image.bits.assign(in.here(), in.here() + need);
  in.skip(static_cast<std::size_t>(need));
  // Bits past the last pixel are the writer's choice; ours are 0.
  const unsigned tail = static_cast<unsigned>(image.width % 8);
  if (tail != 0) {
    // A width of 10 leaves a tail of 2: 0xFF << 6 is 0x3FC0, which the cast cuts to 0xC0, keeping
    // the top two bits.
    const auto keep = static_cast<std::uint8_t>(0xFFu << (8 - tail));
    // Starts at the last byte of the first row and steps a whole row at a time, so just the final
    // byte of each row is masked.
    for (std::size_t i = stride - 1; i < need; i += stride) image.bits[i] &= keep;
  }
  return {std::move(image), status::ok()};
}

// Plain PBM pixels may stand together without whitespace, so they are taken one byte at a time;
// read_number would take "0110" as a single number.
image_result read_p1(pnm_scanner& in, const pnm_header& header) {
  source_image image = bilevel_image(header, "plain PBM");
  const std::size_t stride = image.bits_stride();
  // Each pixel takes at least one byte of the file: refuse before allocating.
  const std::uint64_t pixels = image.pixel_count();
  // This is a lower bound only. Whitespace and comments count as bytes here, so a file can pass
  // and still run out in the loop below.
  if (in.remaining() < pixels) return image_result::failure("plain PBM data is truncated");
  // Starting from zeros means that only '1' pixels need a write, and that the bits past the last
  // pixel stay 0.
  image.bits.assign(stride * static_cast<std::size_t>(image.height), 0);
  for (std::int32_t y = 0; y < image.height; ++y) {
    std::uint8_t* row = image.bits.data() + stride * static_cast<std::size_t>(y);
    for (std::int32_t x = 0; x < image.width; ++x) {
      in.skip_space_and_comments();
      if (in.at_end())
        return image_result::failure(
            truncated("plain PBM", static_cast<std::uint64_t>(y), image.height));
      const std::uint8_t c = in.take();
      if (c == '1') {
        // The leftmost pixel is the high bit: x = 10 sets 0x20 in byte 1.
        row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | (0x80u >> (x % 8)));
      } else if (c != '0') {
        return image_result::failure("bad plain PBM data in row " + std::to_string(y) +
                                     ": pixels must be 0 or 1");
      }
    }
  }
  return {std::move(image), status::ok()};
}

// Gray samples of up to 8 bits are held in a byte each (source_image.h).
void size_samples(source_image& image, std::size_t count) {
  if (image.narrow_samples()) {
    image.samples8.resize(count);
  } else {
    image.samples.resize(count);
  }
}

// Makes the same choice as size_samples, which must have run first with a count above i, since
// nothing here grows the vector.
void store_sample(source_image& image, std::size_t i, std::uint32_t value) {
  if (image.narrow_samples()) {
    image.samples8[i] = static_cast<std::uint8_t>(value);
  } else {
    image.samples[i] = static_cast<std::uint16_t>(value);
  }
}

std::string colour_fault_message(colour_fault fault, const char* name) {
  return colour_refusal(fault, name, "ppmtopgm", "pamcomp FILE WHITE_PAGE.pgm");
}

// P5, P6 and P7: binary samples, one or two bytes each (big-endian), each
// pixel's samples together.
image_result read_binary_samples(pnm_scanner& in, const pnm_header& header, const char* name) {
  source_image image = gray_image(header, name);
  // A maxval of 255 still means one byte a sample; 256 is the first to take two.
  const std::size_t bytes_per_sample = header.maxval < 256 ? 1 : 2;
  const auto samples = static_cast<std::size_t>(header.layout.samples());
  const std::uint64_t row_bytes =
      static_cast<std::uint64_t>(image.width) * samples * bytes_per_sample;
  const std::uint64_t need = row_bytes * image.rows();
  if (in.remaining() < need) {
    return image_result::failure(truncated(name, in.remaining() / row_bytes, image.height));
  }
  const std::size_t count = image.pixel_count();
  const std::uint8_t* p = in.here();
  // One single-byte sample a pixel needs neither gray conversion nor byte joining, so the raster
  // is copied whole and checked afterwards.
  if (samples == 1 && bytes_per_sample == 1) {
    // A PGM of up to 8 bits: its raster is the samples.
    image.samples8.assign(p, p + count);
    for (std::size_t i = 0; i < count; ++i) {
      // Can only be true for a maxval below 255: with maxval 100, a byte of 120 is refused.
      if (p[i] > header.maxval) {
        return image_result::failure(std::string(name) + " sample " + std::to_string(p[i]) +
                                     " exceeds maxval " + std::to_string(header.maxval));
      }
    }
    in.skip(static_cast<std::size_t>(need));
    return {std::move(image), status::ok()};
  }
  size_samples(image, count);
  // Four is the most a pixel can need: three colour samples and alpha.
  std::uint32_t pixel[4] = {};
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t c = 0; c < samples; ++c) {
      std::uint32_t v = p[0];
      // The high byte comes first: 0x01 0x2C makes 300.
      if (bytes_per_sample == 2) v = (v << 8) | p[1];
      p += bytes_per_sample;
      if (v > header.maxval) {
        return image_result::failure(std::string(name) + " sample " + std::to_string(v) +
                                     " exceeds maxval " + std::to_string(header.maxval));
      }
      pixel[c] = v;
    }
    std::uint32_t gray = 0;
    // Called only once the whole pixel is read, since the verdict depends on its samples together.
    // The first pixel with a fault ends the read.
    const colour_fault fault = gray_of_pixel(pixel, header.layout, header.maxval, gray);
    if (fault != colour_fault::none)
      return image_result::failure(colour_fault_message(fault, name));
    store_sample(image, i, gray);
  }
  // The loop moved p and not the scanner, so the scanner is brought past the raster here, ready
  // for the search for a next image.
  in.skip(static_cast<std::size_t>(need));
  return {std::move(image), status::ok()};
}

// P2 and P3: samples as decimal numbers.
image_result read_plain_samples(pnm_scanner& in, const pnm_header& header, const char* name) {
  source_image image = gray_image(header, name);
  const std::size_t count = image.pixel_count();
  const auto samples = static_cast<std::size_t>(header.layout.samples());
  // Each number takes at least one byte. Dividing avoids a product of count and samples that could
  // overflow: 10 bytes at 3 samples a pixel hold at most 3 pixels.
  if (in.remaining() / samples < count) {
    return image_result::failure(std::string(name) + " data is truncated");
  }
  size_samples(image, count);
  std::uint32_t pixel[4] = {};
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t c = 0; c < samples; ++c) {
      bool too_large = false;
      const auto v = in.read_number(header.maxval, too_large);
      if (!v) {
        // Rows count from 0: with a width of 10, pixel 25 is in row 2.
        const auto row = std::to_string(i / static_cast<std::size_t>(image.width));
        // Must be tested before at_end(): an oversized number at the very end of the file also
        // leaves the scanner there, and would be reported as truncation.
        if (too_large) {
          return image_result::failure(std::string(name) + " sample in row " + row +
                                       " exceeds maxval " + std::to_string(header.maxval));
        }
        if (in.at_end())
          return image_result::failure(
              truncated(name, i / static_cast<std::size_t>(image.width), image.height));
        return image_result::failure(std::string("bad ") + name + " data in row " + row);
      }
      pixel[c] = *v;
    }
    std::uint32_t gray = 0;
    const colour_fault fault = gray_of_pixel(pixel, header.layout, header.maxval, gray);
    if (fault != colour_fault::none)
      return image_result::failure(colour_fault_message(fault, name));
    store_sample(image, i, gray);
  }
  return {std::move(image), status::ok()};
}

// The header of a PAM file: "KEY value" lines up to ENDHDR.  DEPTH 1 to 4
// with TUPLTYPE BLACKANDWHITE, GRAYSCALE or RGB, each optionally _ALPHA;
// a missing or unknown TUPLTYPE is read from DEPTH (1 gray, 2 gray and
// alpha, 3 RGB, 4 RGB and alpha), as netpbm's own readers do.
status read_pam_header(pnm_scanner& in, pnm_header& header, const read_limits& limits) {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t depth = 0;
  std::uint32_t maxval = 0;
  std::string tuple_type;
  // Keys may come in any order, and a repeated number replaces the earlier one, so the values are
  // judged only after ENDHDR.
  for (;;) {
    in.skip_space_and_comments();
    std::string key;
    // The cap keeps a long run of bytes without whitespace out of the error message. The longest
    // known key has 8 letters, so no valid key is cut.
    while (!in.at_end() && !is_pnm_space(in.peek()) && key.size() < 16) {
      key += static_cast<char>(in.take());
    }
    if (key == "ENDHDR") {
      // The raster starts after the end of this line.
      while (!in.at_end() && in.peek() != '\n') in.skip(1);
      if (in.at_end()) return status::failure("bad PAM header: no raster after ENDHDR");
      in.skip(1);
      break;
    }
    bool too_large = false;
    if (key == "WIDTH" || key == "HEIGHT" || key == "DEPTH" || key == "MAXVAL") {
      // All four keys share this wide limit; the narrower ranges of MAXVAL and DEPTH are checked
      // after the loop.
      const auto value = in.read_number(max_dimension, too_large);
      if (!value) return status::failure("bad PAM header: no number after " + key);
      (key == "WIDTH"    ? width
       : key == "HEIGHT" ? height
       : key == "DEPTH"  ? depth
                         : maxval) = *value;
    } else if (key == "TUPLTYPE") {
      while (!in.at_end() && (in.peek() == ' ' || in.peek() == '\t')) in.skip(1);
      while (!in.at_end() && in.peek() != '\n' && tuple_type.size() < 64) {
        tuple_type += static_cast<char>(in.take());
      }
      // Also removes the '\r' of a CRLF line end, which would otherwise hide an _ALPHA ending from
      // the test below.
      while (!tuple_type.empty() && is_pnm_space(static_cast<std::uint8_t>(tuple_type.back()))) {
        tuple_type.pop_back();
      }
    } else {
      // Whitespace was skipped before the key, so an empty key can only mean the end of the data.
      return status::failure("bad PAM header: " +
                             (key.empty() ? std::string("it ends early") : "unknown key " + key));
    }
  }
  // A missing MAXVAL is still 0 and is refused here; a missing DEPTH, WIDTH or HEIGHT fails its
  // own check below in the same way.
  if (maxval == 0 || maxval > 65535) {
    return status::failure("bad PAM header: MAXVAL must be 1 to 65535");
  }
  if (depth < 1 || depth > 4) {
    return status::failure("PAM images of depth " + std::to_string(depth) +
                           " are not supported (1 to 4: gray or RGB, with or without alpha)");
  }
  // Depths 1 and 2 give one colour sample, 3 and 4 give three; the even depths add alpha.
  header.layout = {depth >= 3 ? 3 : 1, depth % 2 == 0};
  // Only the _ALPHA ending is held against DEPTH: RGB_ALPHA with depth 3 is refused, while an
  // empty type fits any depth.
  if (tuple_type.ends_with("_ALPHA") != header.layout.alpha && !tuple_type.empty()) {
    return status::failure("bad PAM header: TUPLTYPE " + tuple_type + " does not have depth " +
                           std::to_string(depth));
  }
  header.width = static_cast<std::int32_t>(width);
  header.height = static_cast<std::int32_t>(height);
  header.maxval = maxval;
  if (header.width == 0 || header.height == 0) {
    return status::failure("PAM image has no pixels (" + std::to_string(width) + "x" +
                           std::to_string(height) + ")");
  }
  if (std::uint64_t{width} * height > limits.max_pixels) {
    return status::failure("PAM image of " + std::to_string(width) + "x" + std::to_string(height) +
                           " pixels" + larger_than_accepted(limits));
  }
  return status::ok();
}

}  // namespace

// Reads the image that starts at `offset` and sets `next` to the offset of the one after it, or to
// file.size() when there is none. A caller can walk a file of several images by passing `next`
// back in as `offset`.
image_result read_pnm_at(std::span<const std::uint8_t> file, const read_limits& limits,
                         std::size_t offset, std::size_t& next) {
  // Set before anything can fail, so every early return reports that no image follows.
  next = file.size();
  // subspan is undefined for an offset past the end; the clamp gives an empty span, which the next
  // test refuses.
  const std::span<const std::uint8_t> bytes = file.subspan(std::min(offset, file.size()));
  if (bytes.size() < 2 || bytes[0] != 'P') return image_result::failure("not a PBM or PGM image");
  pnm_header header;
  header.kind = static_cast<char>(bytes[1]);
  const char* name = nullptr;
  switch (header.kind) {
    case '1':
      name = "plain PBM";
      break;
    case '4':
      name = "PBM";
      break;
    case '2':
      name = "plain PGM";
      break;
    case '5':
      name = "PGM";
      break;
    case '3':
      name = "plain PPM";
      header.layout.colour_samples = 3;
      break;
    case '6':
      name = "PPM";
      header.layout.colour_samples = 3;
      break;
    case '7':
      name = "PAM";
      break;
    default:
      return image_result::failure("not a PBM or PGM image");
  }
  pnm_scanner in(bytes);
  in.skip(2);
  const status header_ok = header.kind == '7' ? read_pam_header(in, header, limits)
                                              : read_header(in, name, header, limits);
  if (!header_ok.is_ok()) return {std::nullopt, header_ok};
  image_result read;
  switch (header.kind) {
    case '1':
      read = read_p1(in, header);
      break;
    case '4':
      read = read_p4(in, header);
      break;
    case '2':
    case '3':
      read = read_plain_samples(in, header, name);
      break;
    // Only '5', '6' and '7' get here, as the first switch turned away unknown kinds.
    default:
      read = read_binary_samples(in, header, name);
  }
  // Another image follows when, after whitespace, a PNM magic number does
  // (netpbm's pnm_nextimage rule); anything else after the image is ignored.
  while (!in.at_end() && is_pnm_space(in.peek())) in.skip(1);
  // After a failed read the scanner may stand in the middle of a raster, where a 'P' and a digit
  // could be mere data, so a successful read is required.
  if (read.image && in.remaining() >= 2 && in.peek() == 'P' && in.here()[1] >= '1' &&
      in.here()[1] <= '7') {
    // The scanner counts from `offset`, not from the start of the file: offset 100 and position 50
    // give 150.
    next = offset + in.position();
  }
  return read;
}

// Reads the first image only; the offset of a following one is dropped.
image_result read_pnm(std::span<const std::uint8_t> bytes, const read_limits& limits) {
  std::size_t next = 0;
  return read_pnm_at(bytes, limits, 0, next);
}

}  // namespace abic_tool
