#include "decode/stream_sniff.h"

#include <cstring>

namespace abic_tool {
namespace {

// A cursor over the bytes of a text header (PNM, PAM).
class header_text {
 public:
  explicit header_text(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool at_end() const { return pos_ >= bytes_.size(); }
  bool next_is_space() const { return !at_end() && is_space(bytes_[pos_]); }
  bool take(char c) {
    if (at_end() || bytes_[pos_] != static_cast<std::uint8_t>(c)) return false;
    ++pos_;
    return true;
  }
  static bool is_space(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  }
  // Whitespace and '#' comments to the end of their line; true when at
  // least one whitespace character was there.
  bool skip_space() {
    bool any = false;
    while (!at_end()) {
      if (is_space(bytes_[pos_])) {
        any = true;
        ++pos_;
      } else if (bytes_[pos_] == '#') {
        while (!at_end() && bytes_[pos_] != '\n') ++pos_;
      } else {
        break;
      }
    }
    return any;
  }
  // A decimal number of 1 to 9 digits, 1 or more.
  std::optional<std::uint32_t> number() {
    std::uint32_t value = 0;
    std::size_t digits = 0;
    while (!at_end() && bytes_[pos_] >= '0' && bytes_[pos_] <= '9' && digits < 10) {
      value = value * 10 + (bytes_[pos_] - '0');
      ++pos_;
      ++digits;
    }
    if (digits == 0 || digits > 9 || value == 0) return std::nullopt;
    return value;
  }
  std::string word() {
    std::string w;
    while (!at_end() && !is_space(bytes_[pos_]) && w.size() < 32) {
      w.push_back(static_cast<char>(bytes_[pos_++]));
    }
    return w;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

std::string size_text(std::uint32_t width, std::uint32_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

std::string run_advice(const std::string& command) { return "to code it, run '" + command + "'"; }

std::string encode_command_for(const std::string& path, bool gray) {
  return run_advice(std::string("abic encode ") + (gray ? "--gray " : "") + path + " OUTPUT.abic");
}

// P1 to P6: magic, whitespace, width, whitespace, height, then for all but
// PBM whitespace and a maxval of 1 to 65535, then one whitespace character.
std::optional<not_a_stream> sniff_pnm(std::span<const std::uint8_t> bytes,
                                      const std::string& path) {
  header_text h(bytes);
  if (!h.take('P') || h.at_end()) return std::nullopt;
  const char kind = static_cast<char>(bytes[1]);
  if (kind < '1' || kind > '6' || !h.take(kind)) return std::nullopt;
  if (!h.skip_space()) return std::nullopt;
  const auto width = h.number();
  if (!width || !h.skip_space()) return std::nullopt;
  const auto height = h.number();
  if (!height) return std::nullopt;
  const bool bitmap = kind == '1' || kind == '4';
  if (!bitmap) {
    if (!h.skip_space()) return std::nullopt;
    const auto maxval = h.number();
    if (!maxval || *maxval > 65535) return std::nullopt;
  }
  // One whitespace character ends the header; the raster follows.
  if (!h.next_is_space()) return std::nullopt;
  const std::string size = size_text(*width, *height);
  if (kind == '3' || kind == '6') {
    return not_a_stream{
        "a PPM colour image (" + size + ")",
        run_advice("ppmtopgm " + path + " | abic encode --gray --quantize - OUTPUT.abic")};
  }
  const bool gray = kind == '2' || kind == '5';
  return not_a_stream{std::string(gray ? "a PGM image (" : "a PBM image (") + size + ")",
                      encode_command_for(path, gray)};
}

// P7: "P7", a line end, then KEYWORD value lines up to ENDHDR, with WIDTH
// and HEIGHT among them.
std::optional<not_a_stream> sniff_pam(std::span<const std::uint8_t> bytes,
                                      const std::string& path) {
  header_text h(bytes);
  if (!h.take('P') || !h.take('7') || !h.take('\n')) return std::nullopt;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  for (int fields = 0; fields < 16; ++fields) {
    h.skip_space();
    const std::string key = h.word();
    if (key == "ENDHDR") {
      if (!width || !height) return std::nullopt;
      return not_a_stream{"a PAM image (" + size_text(*width, *height) + ")",
                          run_advice("pamtopnm " + path + " | abic encode - OUTPUT.abic")};
    }
    if (key.empty() || !h.skip_space()) return std::nullopt;
    if (key == "WIDTH") {
      width = h.number();
      if (!width) return std::nullopt;
    } else if (key == "HEIGHT") {
      height = h.number();
      if (!height) return std::nullopt;
    } else if (key == "DEPTH" || key == "MAXVAL") {
      if (!h.number()) return std::nullopt;
    } else if (key == "TUPLTYPE") {
      if (h.word().empty()) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::uint32_t big_endian_32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

// The signature, then IHDR: length 13, type, a width and height of 1 to
// 2^31 - 1, and a bit depth that its colour type allows.
std::optional<not_a_stream> sniff_png(std::span<const std::uint8_t> bytes,
                                      const std::string& path) {
  if (bytes.size() < 8 + 8 + 13 || std::memcmp(bytes.data(), "\x89PNG\r\n\x1A\n", 8) != 0) {
    return std::nullopt;
  }
  const std::uint8_t* ihdr = bytes.data() + 8;
  if (big_endian_32(ihdr) != 13 || std::memcmp(ihdr + 4, "IHDR", 4) != 0) return std::nullopt;
  const std::uint32_t width = big_endian_32(ihdr + 8);
  const std::uint32_t height = big_endian_32(ihdr + 12);
  const unsigned depth = ihdr[16];
  const unsigned colour = ihdr[17];
  if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return std::nullopt;
  const bool depth_ok =
      (colour == 0 && (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)) ||
      (colour == 3 && (depth == 1 || depth == 2 || depth == 4 || depth == 8)) ||
      ((colour == 2 || colour == 4 || colour == 6) && (depth == 8 || depth == 16));
  if (!depth_ok || ihdr[18] != 0 || ihdr[19] != 0 || ihdr[20] > 1) return std::nullopt;
  const bool gray = colour == 0 && depth > 1;
  return not_a_stream{"a PNG image (" + size_text(width, height) + ")",
                      encode_command_for(path, gray)};
}

// "II" and 42 little-endian, or "MM" and 42 big-endian, then the first
// IFD's offset: even, past the header and inside the file.  BigTIFF (43)
// has 8 and 0 next, then an 8-byte offset.
std::optional<not_a_stream> sniff_tiff(std::span<const std::uint8_t> bytes,
                                       const std::string& path) {
  if (bytes.size() < 8) return std::nullopt;
  const bool little = bytes[0] == 'I' && bytes[1] == 'I';
  const bool big = bytes[0] == 'M' && bytes[1] == 'M';
  if (!little && !big) return std::nullopt;
  auto u16 = [&](std::size_t at) {
    return little ? static_cast<unsigned>(bytes[at] | (bytes[at + 1] << 8))
                  : static_cast<unsigned>((bytes[at] << 8) | bytes[at + 1]);
  };
  auto u32 = [&](std::size_t at) {
    return little ? (std::uint32_t{bytes[at]} | (std::uint32_t{bytes[at + 1]} << 8) |
                     (std::uint32_t{bytes[at + 2]} << 16) | (std::uint32_t{bytes[at + 3]} << 24))
                  : big_endian_32(bytes.data() + at);
  };
  std::uint64_t ifd = 0;
  std::uint64_t header = 8;
  if (u16(2) == 42) {
    ifd = u32(4);
  } else if (u16(2) == 43 && bytes.size() >= 16 && u16(4) == 8 && u16(6) == 0) {
    header = 16;
    ifd = (std::uint64_t{little ? u32(12) : u32(8)} << 32) | (little ? u32(8) : u32(12));
  } else {
    return std::nullopt;
  }
  // (Compared with the size less 2: a BigTIFF offset near 2^64 must not wrap.)
  if (ifd < header || ifd % 2 != 0 || ifd > bytes.size() - 2) return std::nullopt;
  return not_a_stream{"a TIFF image", encode_command_for(path, false)};
}

// The start-of-image marker, then a marker segment (APPn, a table, a frame
// header or a comment) whose length fits in the file, followed by the next
// marker.
std::optional<not_a_stream> sniff_jpeg(std::span<const std::uint8_t> bytes,
                                       const std::string& path) {
  if (bytes.size() < 6 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF) {
    return std::nullopt;
  }
  const unsigned marker = bytes[3];
  const bool segment =
      (marker >= 0xE0 && marker <= 0xEF) || marker == 0xDB || marker == 0xC4 || marker == 0xFE ||
      marker == 0xDD ||
      (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC);
  if (!segment) return std::nullopt;
  const std::size_t length = (std::size_t{bytes[4]} << 8) | bytes[5];
  if (length < 2 || 4 + length + 1 > bytes.size() || bytes[4 + length] != 0xFF) {
    return std::nullopt;
  }
  return not_a_stream{"a JPEG image", run_advice("djpeg -grayscale " + path +
                                                 " | abic encode --gray --quantize - OUTPUT.abic")};
}

// "%PDF-", a digit, ".", a digit.
std::optional<not_a_stream> sniff_pdf(std::span<const std::uint8_t> bytes,
                                      const std::string& path) {
  if (bytes.size() < 8 || std::memcmp(bytes.data(), "%PDF-", 5) != 0) return std::nullopt;
  auto digit = [](std::uint8_t c) { return c >= '0' && c <= '9'; };
  if (!digit(bytes[5]) || bytes[6] != '.' || !digit(bytes[7])) return std::nullopt;
  return not_a_stream{"a PDF document",
                      "to code its pages, make images of them first ('pdftoppm -mono " + path +
                          " page' writes page-1.pbm ...) and run 'abic encode' on those"};
}

}  // namespace

std::optional<not_a_stream> sniff_not_a_stream(std::span<const std::uint8_t> bytes,
                                               const std::string& path) {
  for (auto sniff : {sniff_pnm, sniff_pam, sniff_png, sniff_tiff, sniff_jpeg, sniff_pdf}) {
    if (auto found = sniff(bytes, path)) return found;
  }
  return std::nullopt;
}

}  // namespace abic_tool
