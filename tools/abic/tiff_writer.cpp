/*
 * Encodes a bitmap as a one-page TIFF: bi-level images as CCITT G4, others as 4-bit gray with
 * Deflate. write_tiff sets the tags first, because libtiff fixes the layout once rows are written,
 * then writes the rows from top to bottom and closes the file. The encoded bytes go to `out` only
 * after that, so a failure while encoding sends nothing there.
 */
#include "tiff_writer.h"

#include <tiffio.h>

#include <cstring>
#include <vector>

#include "tiff_memory_file.h"

namespace abic_tool {
namespace {

// Appends the handle's first libtiff error to `what`, or leaves `what` alone when none was
// recorded.
status failed(const tiff_memory_file& file, const char* what) {
  const std::string why = file.error();
  return status::failure(std::string("TIFF encoding failed: ") + what +
                         (why.empty() ? "" : ": " + why));
}

}  // namespace

status write_tiff(const abic::bitmap_view& image, byte_output& out,
                  const image_resolution& resolution) {
  tiff_memory_file file = tiff_memory_file::for_writing();
  TIFF* tiff = file.handle();
  if (tiff == nullptr) return failed(file, "cannot start");

  const bool bilevel = image.format == abic::pixel_format::bilevel;
  const auto width = static_cast<std::uint32_t>(image.width);
  const auto height = static_cast<std::uint32_t>(image.height);
  // The && chains stop at the first refused tag, and the later groups are then skipped too, so one
  // test after them covers all.
  bool tags_set = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width) == 1 &&
                  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height) == 1 &&
                  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1) == 1 &&
                  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
                  TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) == 1 &&
                  TIFFSetField(tiff, TIFFTAG_SOFTWARE, "abic") == 1;
  // With MinIsWhite a 1 bit is black, so rows need no inverting. G4 codes each row against the one
  // above and starts afresh in every strip, so a single strip of `height` rows avoids those
  // restarts.
  if (bilevel) {
    tags_set = tags_set && TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1) == 1 &&
               TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4) == 1 &&
               TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE) == 1 &&
               TIFFSetField(tiff, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB) == 1 &&
               TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height) == 1;
  } else {
    // TIFFDefaultStripSize works from the size of a row, so it has to be evaluated after the
    // width, sample count and bit depth are set; the left-to-right order of && ensures this.
    tags_set = tags_set && TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 4) == 1 &&
               TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) == 1 &&
               TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) == 1 &&
               TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0)) == 1;
  }
  if (resolution.known()) {
    // The values are passed as double because TIFFSetField is variadic and takes float tags that
    // way.
    tags_set = tags_set &&
               TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<double>(resolution.x)) == 1 &&
               TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<double>(resolution.y)) == 1 &&
               TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) == 1;
  }
  if (!tags_set) return failed(file, "cannot set the tags");

  // libtiff may encode in place, so each row goes through a copy of ours.
  // Both modes' rows are TIFF's rows already (1 or 4 bits, high bits first).
  const std::size_t row_bytes = bilevel ? (static_cast<std::size_t>(width) + 7) / 8
                                        : (static_cast<std::size_t>(width) + 1) / 2;
  // The row size is rounded up to whole bytes: a width of 9 takes 2 bytes at 1 bit and 5 at 4
  // bits.
  std::vector<std::uint8_t> row(row_bytes);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* src = image.data + image.stride * static_cast<std::ptrdiff_t>(y);
    // Copies only the pixel bytes; `stride` alone decides where the next row starts.
    std::memcpy(row.data(), src, row_bytes);
    if (TIFFWriteScanline(tiff, row.data(), y, 0) != 1) return failed(file, "cannot write a row");
  }
  // libtiff writes the directory last, so the bytes are collected only once closing has succeeded.
  if (!file.close()) return failed(file, "cannot finish the file");
  const std::vector<std::uint8_t>& bytes = file.written();
  return out.write(bytes.data(), bytes.size());
}

}  // namespace abic_tool
