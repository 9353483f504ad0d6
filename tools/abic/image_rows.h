// The rows of an image for a writer, delivered top to bottom one at a
// time, so that an image is written without ever being held whole.
#ifndef ABIC_TOOL_IMAGE_ROWS_H
#define ABIC_TOOL_IMAGE_ROWS_H

#include <cstdint>

#include "abic/abic.hpp"
#include "status.h"

namespace abic_tool {

class image_rows {
 public:
  image_rows(std::int32_t width, std::int32_t height, abic::pixel_format format)
      : width_(width), height_(height), format_(format) {}
  virtual ~image_rows() = default;
  image_rows(const image_rows&) = delete;
  image_rows& operator=(const image_rows&) = delete;

  std::int32_t width() const noexcept { return width_; }
  std::int32_t height() const noexcept { return height_; }
  abic::pixel_format format() const noexcept { return format_; }

  // Points `row` at the next row, in the library's layout (row_stride(width,
  // format) bytes, padding bits 0), valid until the next call; called
  // height() times at most.  A failure ends the writing with that status.
  virtual status next_row(const std::uint8_t*& row) = 0;

 private:
  std::int32_t width_;
  std::int32_t height_;
  abic::pixel_format format_;
};

// The rows of a bitmap in memory.
class bitmap_rows final : public image_rows {
 public:
  explicit bitmap_rows(const abic::bitmap_view& image)
      : image_rows(image.width, image.height, image.format), image_(image) {}

  status next_row(const std::uint8_t*& row) override {
    row = image_.data + image_.stride * next_++;
    return status::ok();
  }

 private:
  abic::bitmap_view image_;
  std::ptrdiff_t next_ = 0;
};

}  // namespace abic_tool

#endif
