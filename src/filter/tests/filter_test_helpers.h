#ifndef ABIC_FILTER_TESTS_FILTER_TEST_HELPERS_H
#define ABIC_FILTER_TESTS_FILTER_TEST_HELPERS_H

// Requests wired to the test kernel, and images in the layout the filter
// hands the codec (rows 4-byte aligned).

#include <cstdint>
#include <string>
#include <vector>

#include "abic/abic_filter.h"
#include "codec/tests/codec_test_helpers.h"
#include "filter/kernel_interface.h"
#include "support/global_blocks.h"
#include "support/test_images.h"
#include "support/test_kernel.h"

namespace abic_test {

constexpr std::uint32_t test_callback_data = 0xC0FFEE;

inline std::int32_t filter_stride(std::int32_t width, std::int32_t bits_per_pixel) {
  return bitmap_stride(width, 4, bits_per_pixel == 1);
}

inline test_bitmap filter_image(std::int32_t width, std::int32_t height,
                                std::int32_t bits_per_pixel, pattern p, std::uint32_t seed) {
  return make_bitmap(width, height, filter_stride(width, bits_per_pixel), bits_per_pixel, p, seed);
}

// The stream the encode entry gives for `image`; empty when it fails.
inline std::vector<std::uint8_t> stream_of(const test_bitmap& image) {
  const encoded e = encode_entry(image, 4);
  EXPECT_EQ(e.result, ABIC_RESULT_OK);
  return e.stream;
}

// A load of `width` x `height` pixels from the test kernel's file "page",
// whose records the kernel knows by name.
struct load_setup {
  file_info file{};
  bitmap_info info{};
  load_request request{};

  load_setup(std::int32_t width, std::int32_t height, std::int32_t bits_per_pixel) {
    file.format_code = file_format_abic;
    info.width = width;
    info.height = height;
    info.bits_per_pixel = bits_per_pixel;
    info.bytes_per_line = filter_stride(width, bits_per_pixel);
    request.file_name = "page";
    request.bitmap_info = &info;
    request.row_callback = &test_row_callback;
    request.callback_data = test_callback_data;
    request.file_info = &file;
    kernel().name(&info, "bitmap");
    kernel().name(&file, "file");
  }
  load_setup(const load_setup&) = delete;
  load_setup& operator=(const load_setup&) = delete;

  std::int32_t run() { return fltLoad(&request); }
};

// A save of the test kernel's rows to its file "page".  begin_rows hands out
// a row_info that matches the bitmap unless a test changes it.
struct save_setup {
  bitmap_info info{};
  save_request request{};

  save_setup(const test_bitmap& image, std::int32_t row_order = 0) {
    info.width = image.width;
    info.height = image.height;
    info.bits_per_pixel = image.bits_per_pixel;
    info.bytes_per_line = image.stride;
    info.row_order = row_order;
    request.file_name = "page";
    request.bitmap_info = &info;
    request.bits_per_pixel = image.bits_per_pixel;
    request.row_param_1 = 11;
    request.row_param_2 = 22;
    request.row_param_3 = 33;
    request.begin_rows = &test_begin_rows;
    request.end_rows = &test_end_rows;
    request.get_row = &test_get_row;
    kernel().name(&info, "bitmap");
    kernel().row_info = info;
    kernel().rows.clear();
    for (std::int32_t y = 0; y < image.height; ++y) {
      const auto begin = image.bytes.begin() + std::ptrdiff_t{y} * image.stride;
      kernel().rows.emplace_back(begin, begin + image.stride);
    }
  }
  save_setup(const save_setup&) = delete;
  save_setup& operator=(const save_setup&) = delete;

  std::int32_t run() { return fltSave(&request); }
};

// The image the test kernel's file decodes to.
inline test_bitmap file_image(std::int32_t width, std::int32_t height,
                              std::int32_t bits_per_pixel) {
  const decoded d = decode_entry(kernel().files["page"], width, height, 4, bits_per_pixel == 1);
  EXPECT_EQ(d.result, ABIC_RESULT_OK);
  return d.bitmap;
}

}  // namespace abic_test

#endif
