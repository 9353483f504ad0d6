#include "tiff_reader.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "lazy_pages.h"
#include "tiff_memory_file.h"

namespace abic_tool {
namespace {

std::string compression_name(std::uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE:
      return "uncompressed";
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
      return "CCITT RLE";
    case COMPRESSION_CCITTFAX3:
      return "CCITT G3";
    case COMPRESSION_CCITTFAX4:
      return "CCITT G4";
    case COMPRESSION_LZW:
      return "LZW";
    case COMPRESSION_PACKBITS:
      return "PackBits";
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
      return "Deflate";
    case COMPRESSION_JPEG:
      return "JPEG";
    default:
      return "compression " + std::to_string(compression);
  }
}

// Turns raw TIFF rows (bits_per_sample bits each, first pixel in the high
// bits) into a source_image, one row at a time.  The image grows with the
// rows actually decoded rather than being allocated for the size the header
// claims: a fax code can describe a huge blank page in a few bytes, but a
// damaged one usually fails long before its last row.  The first
// reservation is bounded by the file's size too, so that a small file
// claiming a large page costs little until its rows arrive.
class row_collector {
 public:
  row_collector(source_image& image, int bits_per_sample, bool min_is_white, std::size_t file_size)
      : image_(image), bits_(bits_per_sample), min_is_white_(min_is_white) {
    const auto rows = static_cast<std::size_t>(image.height);
    constexpr std::size_t most_reserved = std::size_t{64} << 20;
    const std::size_t first_reserve =
        std::min(most_reserved, 16 * file_size + (std::size_t{64} << 10));
    if (image.bilevel) {
      image.bits.reserve(std::min(image.bits_stride() * rows, first_reserve));
    } else if (image.narrow_samples()) {
      image.samples8.reserve(std::min(image.pixel_count(), first_reserve));
    } else {
      image.samples.reserve(std::min(image.pixel_count(), first_reserve / 2));
    }
  }

  void add_row(const std::uint8_t* raw) {
    if (image_.bilevel) {
      add_bilevel_row(raw);
    } else {
      add_gray_row(raw);
    }
  }

 private:
  // Ours is 1 = black, the MinIsWhite convention.
  void add_bilevel_row(const std::uint8_t* raw) {
    const std::size_t stride = image_.bits_stride();
    const std::size_t start = image_.bits.size();
    image_.bits.insert(image_.bits.end(), raw, raw + stride);
    std::uint8_t* row = image_.bits.data() + start;
    if (!min_is_white_) {
      for (std::size_t i = 0; i < stride; ++i) row[i] = static_cast<std::uint8_t>(~row[i]);
    }
    const unsigned tail = static_cast<unsigned>(image_.width % 8);
    if (tail != 0) row[stride - 1] &= static_cast<std::uint8_t>(0xFFu << (8 - tail));
  }

  // Ours is 0 = black, the MinIsBlack convention.
  void add_gray_row(const std::uint8_t* raw) {
    const std::uint32_t max = image_.maxval;
    for (std::int32_t x = 0; x < image_.width; ++x) {
      std::uint32_t v = 0;
      if (bits_ == 16) {
        std::uint16_t native = 0;
        std::memcpy(&native, raw + 2 * static_cast<std::size_t>(x), 2);  // libtiff swabs to native
        v = native;
      } else if (bits_ == 8) {
        v = raw[x];
      } else {
        const auto bit = static_cast<std::size_t>(x) * static_cast<std::size_t>(bits_);
        v = (raw[bit / 8] >> (8 - bits_ - static_cast<int>(bit % 8))) & max;
      }
      const std::uint32_t value = min_is_white_ ? max - v : v;
      if (image_.narrow_samples()) {
        image_.samples8.push_back(static_cast<std::uint8_t>(value));
      } else {
        image_.samples.push_back(static_cast<std::uint16_t>(value));
      }
    }
  }

  source_image& image_;
  int bits_;
  bool min_is_white_;
};

// libtiff's own message names the scanline it had reached, which is not
// the row asked for when a strip fails to load (it reads as row -1,
// "scanline 4294967295"): the row is ours to give, so its number is cut.
std::string without_scanline(std::string why) {
  const std::string marker = " at scanline ";
  const std::size_t at = why.find(marker);
  if (at == std::string::npos) return why;
  std::size_t end = at + marker.size();
  while (end < why.size() && why[end] >= '0' && why[end] <= '9') ++end;
  return why.erase(at, end - at);
}

status read_strips(TIFF* tiff, const tiff_memory_file& file, row_collector& rows,
                   const source_image& image) {
  std::vector<std::uint8_t> line(static_cast<std::size_t>(TIFFScanlineSize64(tiff)));
  for (std::int32_t y = 0; y < image.height; ++y) {
    if (TIFFReadScanline(tiff, line.data(), static_cast<std::uint32_t>(y), 0) < 0) {
      const std::string why = without_scanline(file.error());
      return status::failure("TIFF data is damaged or truncated at row " + std::to_string(y) +
                             (why.empty() ? "" : ": " + why));
    }
    rows.add_row(line.data());
  }
  return status::ok();
}

// Tiles are a multiple of 16 pixels wide, so every tile starts on a byte of
// the row even at 1 bit per pixel.  Tiles may reach past the image's right
// and bottom edges; only the rows and bytes inside it are kept.
status read_tiles(TIFF* tiff, const tiff_memory_file& file, row_collector& rows,
                  const source_image& image, int bits_per_sample, const read_limits& limits) {
  std::uint32_t tile_width = 0;
  std::uint32_t tile_height = 0;
  TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tile_width);
  TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tile_height);
  const auto bits = static_cast<std::uint64_t>(bits_per_sample);
  const std::uint64_t tile_row_bytes = tile_width * bits / 8;
  if (tile_width == 0 || tile_width % 16 != 0 || tile_height == 0 ||
      std::uint64_t{tile_width} * tile_height > limits.max_pixels ||
      TIFFTileSize64(tiff) < tile_row_bytes * tile_height) {
    return status::failure("TIFF tiles have a bad size");
  }
  const std::uint64_t row_bytes = (static_cast<std::uint64_t>(image.width) * bits + 7) / 8;
  const std::uint32_t height = static_cast<std::uint32_t>(image.height);
  const std::uint32_t band_height = std::min(tile_height, height);
  lazy_pages tile;
  lazy_pages band;
  if (!tile.allocate(static_cast<std::size_t>(TIFFTileSize64(tiff))) ||
      !band.allocate(static_cast<std::size_t>(row_bytes * band_height))) {
    return status::failure("out of memory");
  }
  for (std::uint32_t top = 0; top < height; top += tile_height) {
    const std::uint32_t band_rows = std::min(tile_height, height - top);
    for (std::uint32_t left = 0; left < static_cast<std::uint32_t>(image.width);
         left += tile_width) {
      if (TIFFReadTile(tiff, tile.data(), left, top, 0, 0) < 0) {
        const std::string why = file.error();
        return status::failure("TIFF data is damaged or truncated in the tile at " +
                               std::to_string(left) + "," + std::to_string(top) +
                               (why.empty() ? "" : ": " + why));
      }
      const std::uint64_t offset = left * bits / 8;
      const std::uint64_t count = std::min(tile_row_bytes, row_bytes - offset);
      for (std::uint32_t r = 0; r < band_rows; ++r) {
        std::memcpy(band.data() + r * row_bytes + offset, tile.data() + r * tile_row_bytes,
                    static_cast<std::size_t>(count));
      }
    }
    for (std::uint32_t r = 0; r < band_rows; ++r) rows.add_row(band.data() + r * row_bytes);
    if (height - top <= tile_height) break;  // no wrap past 2^32 rows
  }
  return status::ok();
}

image_result read_page(TIFF* tiff, const tiff_memory_file& file, const read_limits& limits) {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t bits_per_sample = 1;
  std::uint16_t samples_per_pixel = 1;
  std::uint16_t sample_format = SAMPLEFORMAT_UINT;
  std::uint16_t compression = COMPRESSION_NONE;
  std::uint16_t photometric = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits_per_sample);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples_per_pixel);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sample_format);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  const bool has_photometric = TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) == 1;
  // Without the tag, bi-level files are taken as fax files are written
  // (MinIsWhite) and gray ones as MinIsBlack, as most readers do.
  if (!has_photometric)
    photometric = bits_per_sample == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK;

  if (photometric == PHOTOMETRIC_RGB || photometric == PHOTOMETRIC_YCBCR ||
      photometric == PHOTOMETRIC_SEPARATED || photometric == PHOTOMETRIC_CIELAB) {
    return image_result::failure("colour TIFF images are not supported; convert to gray first");
  }
  if (photometric == PHOTOMETRIC_PALETTE) {
    return image_result::failure("palette TIFF images are not supported; convert to gray first");
  }
  if (photometric != PHOTOMETRIC_MINISWHITE && photometric != PHOTOMETRIC_MINISBLACK) {
    return image_result::failure("TIFF photometric interpretation " + std::to_string(photometric) +
                                 " is not supported");
  }
  if (samples_per_pixel != 1) {
    return image_result::failure("TIFF images with " + std::to_string(samples_per_pixel) +
                                 " samples per pixel (alpha?) are not supported");
  }
  if (sample_format != SAMPLEFORMAT_UINT) {
    return image_result::failure("TIFF samples must be unsigned integers");
  }
  if (bits_per_sample != 1 && bits_per_sample != 2 && bits_per_sample != 4 &&
      bits_per_sample != 8 && bits_per_sample != 16) {
    return image_result::failure("TIFF images of " + std::to_string(bits_per_sample) +
                                 " bits per sample are not supported");
  }
  if (width == 0 || height == 0) return image_result::failure("TIFF image has no pixels");
  if (width > 0x7fffffffu || height > 0x7fffffffu ||
      static_cast<std::uint64_t>(width) * height > limits.max_pixels) {
    return image_result::failure("TIFF image of " + std::to_string(width) + "x" +
                                 std::to_string(height) +
                                 " pixels is larger than this tool accepts");
  }
  if (TIFFIsCODECConfigured(compression) == 0) {
    return image_result::failure("TIFF " + compression_name(compression) + " is not supported");
  }

  source_image image;
  image.width = static_cast<std::int32_t>(width);
  image.height = static_cast<std::int32_t>(height);
  image.bilevel = bits_per_sample == 1;
  image.maxval = (1u << bits_per_sample) - 1;
  image.description =
      "TIFF (" + std::to_string(bits_per_sample) + "-bit, " + compression_name(compression) + ")";
  const std::uint64_t row_bytes = (static_cast<std::uint64_t>(width) * bits_per_sample + 7) / 8;
  if (!TIFFIsTiled(tiff) && TIFFScanlineSize64(tiff) < row_bytes) {
    return image_result::failure("TIFF rows are shorter than the image width");
  }

  row_collector rows(image, bits_per_sample, photometric == PHOTOMETRIC_MINISWHITE,
                     file.input_size());
  status outcome = TIFFIsTiled(tiff) ? read_tiles(tiff, file, rows, image, bits_per_sample, limits)
                                     : read_strips(tiff, file, rows, image);
  if (!outcome.is_ok()) return {std::nullopt, std::move(outcome)};
  return {std::move(image), status::ok()};
}

}  // namespace

tiff_read_result read_tiff(std::span<const std::uint8_t> bytes, const read_limits& limits,
                           std::int32_t page) {
  // libtiff's own allocations (strip buffers and the like) stay within what
  // the largest accepted image could need.
  tiff_memory_file file = tiff_memory_file::for_reading(bytes, limits.max_pixels * 2 + (1u << 20));
  TIFF* tiff = file.handle();
  if (tiff == nullptr) {
    const std::string why = file.error();
    return {image_result::failure("cannot read the TIFF file" + (why.empty() ? "" : ": " + why)),
            0};
  }
  const auto pages = static_cast<std::int32_t>(TIFFNumberOfDirectories(tiff));
  if (page < 1 || page > pages) {
    return {image_result::failure("TIFF file has " + std::to_string(pages) +
                                  (pages == 1 ? " page" : " pages") + ", not page " +
                                  std::to_string(page)),
            pages};
  }
  if (page > 1 && TIFFSetDirectory(tiff, static_cast<tdir_t>(page - 1)) != 1) {
    return {image_result::failure("cannot read page " + std::to_string(page) + " of the TIFF file"),
            pages};
  }
  return {read_page(tiff, file, limits), pages};
}

}  // namespace abic_tool
