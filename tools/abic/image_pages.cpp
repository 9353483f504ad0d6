/*
 * Gives access to the images of a file by page number. The constructor detects the format, decodes
 * the first image and counts the rest; take() hands that image over or decodes another on demand.
 * The object keeps only a span, so the bytes must outlive it.
 */
#include "image_pages.h"

#include <utility>

#include "image_format.h"
#include "pnm_reader.h"
#include "tiff_reader.h"

namespace abic_tool {

image_pages::image_pages(std::span<const std::uint8_t> bytes, const read_limits& limits)
    : bytes_(bytes), limits_(limits) {
  const auto format = detect_image_format(bytes);
  tiff_ = format == image_format::tiff;
  pnm_ = format == image_format::pnm;
  if (tiff_) {
    tiff_read_result tiff = read_tiff(bytes, limits, 1);
    count_ = tiff.page_count;
    first_ = std::move(tiff.result);
    return;
  }
  if (!pnm_) {
    std::int32_t pages = 1;
    first_ = read_image(bytes, limits, 1, pages);
    return;
  }
  std::size_t next = 0;
  pnm_offsets_.push_back(0);
  first_ = read_pnm_at(bytes, limits, 0, next);
  // The later images are read only to find where each ends; a failure
  // among them is reported when that image is asked for.
  while (next < bytes.size() && pnm_offsets_.size() < INT32_MAX) {
    // Recorded before the read, so a damaged image still counts as a page and take() can report
    // its failure. Nothing after it is found, as its end is unknown.
    pnm_offsets_.push_back(next);
    const std::size_t start = next;
    if (!read_pnm_at(bytes, limits, start, next).image) break;
  }
  // The loop's bound on the offsets keeps this cast in range.
  count_ = static_cast<std::int32_t>(pnm_offsets_.size());
}

image_result image_pages::take(std::int32_t page) {
  if (page == 1 && first_) {
    image_result result = std::move(*first_);
    // A moved-from optional still holds a value, so without the reset a second call would return
    // an emptied result.
    first_.reset();
    return result;
  }
  if (tiff_) return std::move(read_tiff(bytes_, limits_, page).result);
  if (!pnm_) return image_result::failure("only TIFF files and PNM streams have pages");
  if (page < 1 || page > count_) {
    return image_result::failure("the PNM stream has " + std::to_string(count_) +
                                 (count_ == 1 ? " image" : " images") + ", not image " +
                                 std::to_string(page));
  }
  std::size_t next = 0;
  return read_pnm_at(bytes_, limits_, pnm_offsets_[static_cast<std::size_t>(page - 1)], next);
}

}  // namespace abic_tool
