// The image formats the tool reads and writes, and how it tells them apart.
#ifndef ABIC_TOOL_FORMATS_IMAGE_FORMAT_H
#define ABIC_TOOL_FORMATS_IMAGE_FORMAT_H

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "formats/source_image.h"

namespace abic_tool {

// PNM stands for the PBM and PGM pair: which of the two follows from the
// image (bi-level or gray).
enum class image_format { pnm, png, tiff };

// From the first bytes of a file: the content decides, never the name.
std::optional<image_format> detect_image_format(std::span<const std::uint8_t> bytes);

// From a --format value or a file name's extension (case-insensitive):
// pbm, pgm, pnm, png, tif, tiff.
std::optional<image_format> image_format_named(std::string_view name);
std::optional<image_format> image_format_of_path(std::string_view path);

// The extension for an output of `format`: ".pbm" or ".pgm" by mode.
std::string_view image_format_extension(image_format format, bool gray);

// Reads whatever image `bytes` hold; `page` picks a page of a multi-page
// TIFF (1 for the first).  `page_count` receives the pages a TIFF has (1
// for the other formats).  Any input gives an image or a failure.
image_result read_image(std::span<const std::uint8_t> bytes, const read_limits& limits,
                        std::int32_t page, std::int32_t& page_count);

}  // namespace abic_tool

#endif
