/*
 * Writes an image as binary PNM: packed P4 for bi-level, else P5 with one byte per pixel. Rows are
 * pulled one at a time from the source, gathered in a batch and passed to the output; the first
 * failing status from either side ends the loop and is returned. The view overload wraps its
 * bitmap as rows and takes the same path.
 */
#include "pnm_writer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "gray_scale.h"

namespace abic_tool {

status write_pnm(image_rows& image, byte_output& out) {
  const bool bilevel = image.format() == abic::pixel_format::bilevel;
  const std::string header = std::string(bilevel ? "P4\n" : "P5\n") +
                             std::to_string(image.width()) + " " + std::to_string(image.height()) +
                             (bilevel ? "\n" : "\n15\n");
  status written = out.write(reinterpret_cast<const std::uint8_t*>(header.data()), header.size());
  // Rows go out in batches of about 1 MB: few writes, little memory.
  const std::size_t row_bytes = bilevel ? (static_cast<std::size_t>(image.width()) + 7) / 8
                                        : static_cast<std::size_t>(image.width());
  // At width 1728, bi-level rows take 216 bytes, so a batch holds 4854; the minimum of 1 covers
  // rows over 1 MiB.
  const std::size_t batch_rows = std::max<std::size_t>(1, (std::size_t{1} << 20) / row_bytes);
  std::vector<std::uint8_t> batch;
  batch.reserve(batch_rows * row_bytes);
  for (std::int32_t y = 0; y < image.height() && written.is_ok(); ++y) {
    const std::uint8_t* src = nullptr;
    // On failure, rows still in the batch are dropped, while earlier batches stay written.
    if (written = image.next_row(src); !written.is_ok()) break;
    if (bilevel) {
      batch.insert(batch.end(), src, src + row_bytes);
    } else {
      for (std::int32_t x = 0; x < image.width(); ++x) {
        batch.push_back(static_cast<std::uint8_t>(gray4_pixel(src, x)));
      }
    }
    // The last row flushes a batch that is only partly full.
    if (batch.size() >= batch_rows * row_bytes || y + 1 == image.height()) {
      written = out.write(batch.data(), batch.size());
      batch.clear();
    }
  }
  return written;
}

status write_pnm(const abic::bitmap_view& image, byte_output& out) {
  bitmap_rows rows(image);
  return write_pnm(rows, out);
}

}  // namespace abic_tool
