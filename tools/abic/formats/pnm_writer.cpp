#include "formats/pnm_writer.h"

#include <string>
#include <vector>

#include "formats/gray_scale.h"

namespace abic_tool {

status write_pnm(image_rows& image, byte_output& out) {
  const bool bilevel = image.format() == abic::pixel_format::bilevel;
  const std::string header = std::string(bilevel ? "P4\n" : "P5\n") +
                             std::to_string(image.width()) + " " + std::to_string(image.height()) +
                             (bilevel ? "\n" : "\n15\n");
  status written = out.write(reinterpret_cast<const std::uint8_t*>(header.data()), header.size());
  // Row by row: the output buffers its writes, so batching here would only
  // copy the bytes once more.  A gray row is widened from 4 bits to a byte.
  const auto width = static_cast<std::size_t>(image.width());
  const std::size_t row_bytes = bilevel ? (width + 7) / 8 : width;
  std::vector<std::uint8_t> gray_row(bilevel ? 0 : row_bytes);
  for (std::int32_t y = 0; y < image.height() && written.is_ok(); ++y) {
    const std::uint8_t* src = nullptr;
    if (written = image.next_row(src); !written.is_ok()) break;
    if (!bilevel) {
      for (std::size_t x = 0; x < width; ++x) {
        gray_row[x] = static_cast<std::uint8_t>(gray4_pixel(src, static_cast<std::int32_t>(x)));
      }
      src = gray_row.data();
    }
    written = out.write(src, row_bytes);
  }
  return written;
}

status write_pnm(const abic::bitmap_view& image, byte_output& out) {
  bitmap_rows rows(image);
  return write_pnm(rows, out);
}

}  // namespace abic_tool
