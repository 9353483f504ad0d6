#include "pnm_reader.h"

#include <cstddef>
#include <limits>
#include <optional>
#include <string>

namespace abic_tool {
namespace {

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
  bool at_end() const noexcept { return pos_ == bytes_.size(); }
  std::uint8_t peek() const noexcept { return bytes_[pos_]; }
  std::uint8_t take() noexcept { return bytes_[pos_++]; }
  const std::uint8_t* here() const noexcept { return bytes_.data() + pos_; }
  void skip(std::size_t count) noexcept { pos_ += count; }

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
    if (at_end() || peek() < '0' || peek() > '9') return std::nullopt;
    std::uint64_t value = 0;
    while (!at_end() && peek() >= '0' && peek() <= '9') {
      value = value * 10 + static_cast<std::uint64_t>(take() - '0');
      if (value > max) {
        too_large = true;
        return std::nullopt;
      }
    }
    return static_cast<std::uint32_t>(value);
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

struct pnm_header {
  char kind = 0;  // '1', '2', '4' or '5'
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint32_t maxval = 1;
};

constexpr std::uint32_t max_dimension = std::numeric_limits<std::int32_t>::max();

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
  if (header.kind == '2' || header.kind == '5') {
    const auto maxval = in.read_number(65535, too_large);
    if (!maxval || *maxval == 0) {
      return status::failure(std::string("bad ") + name + " header: maxval must be 1 to 65535");
    }
    header.maxval = *maxval;
  }
  if (header.width == 0 || header.height == 0) {
    return status::failure(std::string(name) + " image has no pixels (" +
                           std::to_string(header.width) + "x" + std::to_string(header.height) +
                           ")");
  }
  const std::uint64_t pixels =
      static_cast<std::uint64_t>(header.width) * static_cast<std::uint64_t>(header.height);
  if (pixels > limits.max_pixels) {
    return status::failure(std::string(name) + " image of " + std::to_string(header.width) + "x" +
                           std::to_string(header.height) +
                           " pixels is larger than this tool accepts");
  }
  // The binary formats put exactly one whitespace byte between the header
  // and the raster; the raster may begin with any byte value after it.
  if (header.kind == '4' || header.kind == '5') {
    if (in.at_end() || !is_pnm_space(in.peek())) {
      return status::failure(std::string("bad ") + name + " header: no space before raster");
    }
    in.skip(1);
  }
  return status::ok();
}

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
  if (in.remaining() < need) {
    return image_result::failure(truncated("PBM", in.remaining() / stride, image.height));
  }
  image.bits.assign(in.here(), in.here() + need);
  // Bits past the last pixel are the writer's choice; ours are 0.
  const unsigned tail = static_cast<unsigned>(image.width % 8);
  if (tail != 0) {
    const auto keep = static_cast<std::uint8_t>(0xFFu << (8 - tail));
    for (std::size_t i = stride - 1; i < need; i += stride) image.bits[i] &= keep;
  }
  return {std::move(image), status::ok()};
}

image_result read_p1(pnm_scanner& in, const pnm_header& header) {
  source_image image = bilevel_image(header, "plain PBM");
  const std::size_t stride = image.bits_stride();
  // Each pixel takes at least one byte of the file: refuse before allocating.
  const std::uint64_t pixels = image.pixel_count();
  if (in.remaining() < pixels) return image_result::failure("plain PBM data is truncated");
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
        row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | (0x80u >> (x % 8)));
      } else if (c != '0') {
        return image_result::failure("bad plain PBM data in row " + std::to_string(y) +
                                     ": pixels must be 0 or 1");
      }
    }
  }
  return {std::move(image), status::ok()};
}

image_result sample_too_large(std::uint32_t value, std::uint32_t maxval) {
  return image_result::failure("PGM sample " + std::to_string(value) + " exceeds maxval " +
                               std::to_string(maxval));
}

image_result read_p5(pnm_scanner& in, const pnm_header& header) {
  source_image image = gray_image(header, "PGM");
  const std::size_t bytes_per_sample = header.maxval < 256 ? 1 : 2;
  const std::uint64_t row_bytes = static_cast<std::uint64_t>(image.width) * bytes_per_sample;
  const std::uint64_t need = row_bytes * image.rows();
  if (in.remaining() < need) {
    return image_result::failure(truncated("PGM", in.remaining() / row_bytes, image.height));
  }
  const std::size_t count = image.pixel_count();
  const std::uint8_t* p = in.here();
  if (bytes_per_sample == 1) {
    image.samples8.assign(p, p + count);
    for (std::size_t i = 0; i < count; ++i) {
      if (p[i] > header.maxval) return sample_too_large(p[i], header.maxval);
    }
    return {std::move(image), status::ok()};
  }
  image.samples.resize(count);
  for (std::size_t i = 0; i < count; ++i, p += 2) {
    const std::uint32_t v = (std::uint32_t{p[0]} << 8) | p[1];
    if (v > header.maxval) return sample_too_large(v, header.maxval);
    image.samples[i] = static_cast<std::uint16_t>(v);
  }
  return {std::move(image), status::ok()};
}

image_result read_p2(pnm_scanner& in, const pnm_header& header) {
  source_image image = gray_image(header, "plain PGM");
  const std::size_t count = image.pixel_count();
  if (in.remaining() < count) return image_result::failure("plain PGM data is truncated");
  if (image.narrow_samples()) {
    image.samples8.resize(count);
  } else {
    image.samples.resize(count);
  }
  for (std::size_t i = 0; i < count; ++i) {
    bool too_large = false;
    const auto v = in.read_number(header.maxval, too_large);
    if (!v) {
      const auto row = std::to_string(i / static_cast<std::size_t>(image.width));
      if (too_large) {
        return image_result::failure("plain PGM sample in row " + row + " exceeds maxval " +
                                     std::to_string(header.maxval));
      }
      if (in.at_end())
        return image_result::failure(
            truncated("plain PGM", i / static_cast<std::size_t>(image.width), image.height));
      return image_result::failure("bad plain PGM data in row " + row);
    }
    if (image.narrow_samples()) {
      image.samples8[i] = static_cast<std::uint8_t>(*v);
    } else {
      image.samples[i] = static_cast<std::uint16_t>(*v);
    }
  }
  return {std::move(image), status::ok()};
}

}  // namespace

image_result read_pnm(std::span<const std::uint8_t> bytes, const read_limits& limits) {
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
    case '6':
      return image_result::failure("colour PPM images are not supported; convert to gray first");
    case '7':
      return image_result::failure("PAM images are not supported; use PBM or PGM");
    default:
      return image_result::failure("not a PBM or PGM image");
  }
  pnm_scanner in(bytes);
  in.skip(2);
  if (status header_ok = read_header(in, name, header, limits); !header_ok.is_ok()) {
    return {std::nullopt, std::move(header_ok)};
  }
  switch (header.kind) {
    case '1':
      return read_p1(in, header);
    case '4':
      return read_p4(in, header);
    case '2':
      return read_p2(in, header);
    default:
      return read_p5(in, header);
  }
}

}  // namespace abic_tool
