/*
 * Maps bytes, names and paths to an image format, and a format to its output extension. Reading
 * goes by content alone: read_image runs detect_image_format on the leading bytes, then hands the
 * whole span to the TIFF, PNM or PNG reader. Lookups by name or path share one case-insensitive
 * list and open no file. No state is kept between calls, and unrecognised input comes back as an
 * empty optional or a failure result.
 */
#include "formats/image_format.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "formats/png_reader.h"
#include "formats/pnm_reader.h"
#include "formats/tiff_reader.h"

namespace abic_tool {
namespace {

// The length is tested first, so memcmp never reads past a short input. `size` is passed in
// because a signature such as "II*\0" holds a zero byte, where strlen would stop early.
bool starts_with(std::span<const std::uint8_t> bytes, const char* magic, std::size_t size) {
  return bytes.size() >= size && std::memcmp(bytes.data(), magic, size) == 0;
}

std::string lower(std::string_view text) {
  std::string out(text);
  // tolower is undefined for negative values other than EOF, so each char goes through unsigned
  // char.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// A hint for formats people are likely to try.
std::string unknown_format_message(std::span<const std::uint8_t> bytes) {
  std::string what = "unknown image format";
  if (starts_with(bytes, "\xFF\xD8\xFF", 3)) what = "JPEG images are not supported";
  if (starts_with(bytes, "GIF8", 4)) what = "GIF images are not supported";
  if (starts_with(bytes, "BM", 2)) what = "BMP images are not supported";
  if (starts_with(bytes, "%PDF", 4)) what = "PDF files are not supported";
  return what + " (expected PBM, PGM, PNG or TIFF)";
}

}  // namespace

std::optional<image_format> detect_image_format(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7') {
    return image_format::pnm;
  }
  if (starts_with(bytes, "\x89PNG\r\n\x1A\n", 8)) return image_format::png;
  // Classic TIFF (42) and BigTIFF (43), either byte order.
  if (starts_with(bytes, "II*\0", 4) || starts_with(bytes, "MM\0*", 4) ||
      starts_with(bytes, "II+\0", 4) || starts_with(bytes, "MM\0+", 4)) {
    return image_format::tiff;
  }
  return std::nullopt;
}

std::optional<image_format> image_format_named(std::string_view name) {
  const std::string n = lower(name);
  if (n == "pbm" || n == "pgm" || n == "pnm") return image_format::pnm;
  if (n == "png") return image_format::png;
  if (n == "tif" || n == "tiff") return image_format::tiff;
  return std::nullopt;
}

std::optional<image_format> image_format_of_path(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = base.find_last_of('.');
  // The dot is sought after the last slash, so "scans.v2/page" has no extension. A leading dot, as
  // in ".png", marks a hidden file rather than an extension.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return image_format_named(base.substr(dot + 1));
}

std::string_view image_format_extension(image_format format, bool gray) {
  switch (format) {
    case image_format::pnm:
      return gray ? ".pgm" : ".pbm";
    case image_format::png:
      return ".png";
    case image_format::tiff:
      return ".tif";
  }
  return "";
}

image_result read_image(std::span<const std::uint8_t> bytes, const read_limits& limits,
                        std::int32_t page, std::int32_t& page_count) {
  page_count = 1;
  const auto format = detect_image_format(bytes);
  if (!format) return image_result::failure(unknown_format_message(bytes));
  if (*format == image_format::tiff) {
    tiff_read_result tiff = read_tiff(bytes, limits, page);
    page_count = tiff.page_count;
    return std::move(tiff.result);
  }
  // Checked after detection, so unrecognised bytes get the format message whatever page was asked
  // for.
  if (page != 1) return image_result::failure("only TIFF files have pages");
  return *format == image_format::pnm ? read_pnm(bytes, limits) : read_png(bytes, limits);
}

}  // namespace abic_tool
