#include "formats/tiff_writer.h"

#include <tiffio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <system_error>
#include <vector>

#include "formats/tiff_file_output.h"

namespace abic_tool {
namespace {

// Classic TIFF addresses its file with 32-bit offsets.  The file's size is
// bounded before a row is written, from what the compressions can do at
// worst: G4 codes a pixel in at most 8 bits (a horizontal run pair of 1
// pixel each takes 12 bits for 2), Deflate stores incompressible data with
// 5 bytes per 64 KiB block; the directory and strip tables need far less
// than the margin.  Past the bound, BigTIFF.
bool needs_big_tiff(std::span<const tiff_page> pages) {
  std::uint64_t total = std::uint64_t{1} << 20;
  for (const tiff_page& page : pages) {
    const image_rows* image = page.rows;
    const std::uint64_t pixels =
        static_cast<std::uint64_t>(image->width()) * static_cast<std::uint64_t>(image->height());
    total += pixels + pixels / 8192 + 16 * (static_cast<std::uint64_t>(image->height()) + 1);
  }
  return total > 0xFFFFFFFFu;
}

bool set_tags(TIFF* tiff, const image_rows& image, const image_resolution& resolution) {
  const bool bilevel = image.format() == abic::pixel_format::bilevel;
  const auto width = static_cast<std::uint32_t>(image.width());
  const auto height = static_cast<std::uint32_t>(image.height());
  bool tags_set = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width) == 1 &&
                  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height) == 1 &&
                  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1) == 1 &&
                  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
                  TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) == 1 &&
                  TIFFSetField(tiff, TIFFTAG_SOFTWARE, "abic") == 1;
  if (resolution.known()) {
    tags_set = tags_set &&
               TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<double>(resolution.x)) == 1 &&
               TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<double>(resolution.y)) == 1 &&
               TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) == 1;
  }
  if (bilevel) {
    return tags_set && TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1) == 1 &&
           TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4) == 1 &&
           TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE) == 1 &&
           TIFFSetField(tiff, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB) == 1 &&
           TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height) == 1;
  }
  return tags_set && TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 4) == 1 &&
         TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) == 1 &&
         TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) == 1 &&
         TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0)) == 1;
}

status write_page(image_rows& image, const image_resolution& resolution, TIFF* tiff,
                  tiff_file_output& file) {
  if (!set_tags(tiff, image, resolution)) return file.failure("cannot set the tags");
  // The single strip of a bi-level page goes out through a 1 MiB buffer,
  // not one of the whole strip's size, which libtiff would take by default.
  if (TIFFWriteBufferSetup(tiff, nullptr, tmsize_t{1} << 20) != 1) {
    return file.failure("cannot start");
  }
  const bool bilevel = image.format() == abic::pixel_format::bilevel;
  const auto width = static_cast<std::size_t>(image.width());
  // libtiff may encode in place, so each row goes through a copy of ours.
  // Both modes' rows are TIFF's rows already (1 or 4 bits, high bits first).
  const std::size_t row_bytes = bilevel ? (width + 7) / 8 : (width + 1) / 2;
  std::vector<std::uint8_t> row(row_bytes);
  for (std::int32_t y = 0; y < image.height(); ++y) {
    const std::uint8_t* src = nullptr;
    if (status taken = image.next_row(src); !taken.is_ok()) return taken;
    std::memcpy(row.data(), src, row_bytes);
    if (TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0) != 1) {
      return file.failure("cannot write a row");
    }
  }
  return status::ok();
}

// Each page is an image directory of its own, in order; the last one is
// written when the file is closed.
status write_rows(std::span<const tiff_page> pages, tiff_file_output& file) {
  TIFF* tiff = file.handle();
  if (tiff == nullptr) return file.failure("cannot start");
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (status written = write_page(*pages[i].rows, pages[i].resolution, tiff, file);
        !written.is_ok()) {
      return written;
    }
    if (i + 1 < pages.size() && TIFFWriteDirectory(tiff) != 1) {
      return file.failure("cannot finish a page");
    }
  }
  return file.close();
}

// Closes what it opened.
class descriptor_owner {
 public:
  explicit descriptor_owner(int fd) : fd_(fd) {}
  ~descriptor_owner() {
    if (fd_ >= 0) ::close(fd_);
  }
  descriptor_owner(const descriptor_owner&) = delete;
  descriptor_owner& operator=(const descriptor_owner&) = delete;
  int get() const noexcept { return fd_; }

 private:
  int fd_;
};

}  // namespace

status write_tiff_pages(std::span<const tiff_page> pages, byte_output& out) {
  const bool big = needs_big_tiff(pages);
  if (const int fd = out.seekable_descriptor(); fd >= 0) {
    tiff_file_output file(fd, big);
    return write_rows(pages, file);
  }
  const descriptor_owner temporary(open_unnamed_temporary());
  if (temporary.get() < 0) {
    return status::failure("cannot create a temporary file for the TIFF: " + system_message(errno));
  }
  {
    tiff_file_output file(temporary.get(), big);
    if (status written = write_rows(pages, file); !written.is_ok()) return written;
  }
  return copy_file_to(temporary.get(), out);
}

status write_tiff(image_rows& image, byte_output& out, const image_resolution& resolution) {
  const tiff_page pages[] = {{&image, resolution}};
  return write_tiff_pages(pages, out);
}

status write_tiff(const abic::bitmap_view& image, byte_output& out,
                  const image_resolution& resolution) {
  bitmap_rows rows(image);
  return write_tiff(rows, out, resolution);
}

}  // namespace abic_tool
