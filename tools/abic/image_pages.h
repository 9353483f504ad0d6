// The pages of an input file, read one at a time: the image directories of
// a TIFF, the images of a PNM stream (netpbm's tools write them one after
// another into a pipe, tifftopnm for each page of a multi-page TIFF), or
// the one image of any other file.
#ifndef ABIC_TOOL_IMAGE_PAGES_H
#define ABIC_TOOL_IMAGE_PAGES_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "source_image.h"

namespace abic_tool {

class image_pages {
 public:
  // Reads page 1 and counts the pages.  A PNM stream's images are read to
  // find where each one ends; a damaged one ends the count.  `bytes` must
  // outlive the object.
  image_pages(std::span<const std::uint8_t> bytes, const read_limits& limits);

  // 1 for a file without pages; 0 for a TIFF that cannot be opened.
  std::int32_t count() const noexcept { return count_; }
  // What the file's pages are called in messages: "pages" or "images".
  const char* unit() const noexcept { return pnm_ ? "images" : "pages"; }

  // Page `page` (1 for the first), or why not.  Each page is read once:
  // page 1 is handed over from the constructor's reading.
  image_result take(std::int32_t page);

 private:
  std::span<const std::uint8_t> bytes_;
  read_limits limits_;
  bool tiff_ = false;
  bool pnm_ = false;
  std::int32_t count_ = 1;
  std::vector<std::size_t> pnm_offsets_;  // where each image of a PNM stream starts
  std::optional<image_result> first_;
};

}  // namespace abic_tool

#endif
