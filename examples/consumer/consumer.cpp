// Uses the installed library as an application would: the C++ API to code a
// page whole and row by row, the C entries to read the stream back.  Exits 0
// when every path agrees.

#include <abic/abic.h>
#include <abic/abic.hpp>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

// Builds one patterned page, encodes it in a single call and again through a row sink, then
// decodes the first stream through both APIs. Both decoded bitmaps are compared with the page and
// the two streams with each other, and the combined result sets the exit code.
int main() {
  const std::int32_t width = 200;
  const std::int32_t height = 120;
  abic::bitmap page(width, height, abic::pixel_format::bilevel, 4);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      // Blocks of 10 by 12 pixels, one in three set, plus a diagonal: (25, 13) gives 2 + 1 = 3, so
      // 1; (10, 10) gives 1 but lies on the diagonal.
      page.set_pixel(x, y, (x / 10 + y / 12) % 3 == 0 || x == y ? 1 : 0);
    }
  }

  const std::vector<std::uint8_t> stream = abic::encode(page.view());

  std::vector<std::uint8_t> by_rows;
  abic::row_encoder rows(width, height, abic::pixel_format::bilevel,
                         [&by_rows](const std::uint8_t* data, std::size_t size) {
                           // Appending keeps the pieces in order, however the encoder splits them.
                           by_rows.insert(by_rows.end(), data, data + size);
                           return true;
                         });
  for (std::int32_t y = 0; y < height; ++y) rows.write_row(page.row(y));
  rows.finish();

  std::uint8_t* decoded = nullptr;
  if (Vx_DecodeABIC(stream.data(), static_cast<std::int32_t>(stream.size()), &decoded, 4, width,
                    height, 1) != ABIC_RESULT_OK) {
    std::puts("abic consumer: Vx_DecodeABIC failed");
    return 1;
  }
  // Compares row padding too, so both sides need align 4: 200 pixels fill 25 bytes of a 28-byte
  // row.
  const bool same = std::memcmp(decoded, page.data(), page.size_bytes()) == 0;
  // The block is released only after the comparison, its last use.
  GlobalUnlock(GlobalHandle(decoded));
  GlobalFree(GlobalHandle(decoded));

  const abic::decode_result back =
      abic::decode(stream, width, height, abic::pixel_format::bilevel, 4);
  const bool ok = same && by_rows == stream && !back.report.ran_short() &&
                  std::memcmp(back.image.data(), page.data(), page.size_bytes()) == 0;
  std::printf("abic consumer: %dx%d page, %zu stream bytes: %s\n", width, height, stream.size(),
              ok ? "ok" : "MISMATCH");
  return ok ? 0 : 1;
}
