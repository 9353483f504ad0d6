#include "tiff_reader.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gray_from_colour.h"
#include "lazy_pages.h"
#include "size_limit.h"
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

// How a TIFF's pixels lie in its rows: samples_per_pixel samples of
// bits_per_sample bits each, first sample in the high bits.
struct tiff_pixels {
  int bits_per_sample = 1;
  int samples_per_pixel = 1;
  bool min_is_white = false;
  pixel_layout layout;  // which of the samples are colour and which alpha
  // Palette images: the colour of each index (red, green, blue).
  const std::uint16_t* colormap[3] = {nullptr, nullptr, nullptr};
  std::uint32_t colormap_max = 65535;

  int bits_per_pixel() const noexcept { return bits_per_sample * samples_per_pixel; }
};

// Turns raw TIFF rows into a source_image, one row at a time.  The image
// grows with the rows actually decoded rather than being allocated for the
// size the header claims: a fax code can describe a huge blank page in a
// few bytes, but a damaged one usually fails long before its last row.  The
// first reservation is bounded by the file's size too, so that a small file
// claiming a large page costs little until its rows arrive.
class row_collector {
 public:
  row_collector(source_image& image, const tiff_pixels& pixels, std::size_t file_size)
      : image_(image), pixels_(pixels) {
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

  // False when the row holds a pixel that is not gray or not opaque; fault()
  // says which.
  bool add_row(const std::uint8_t* raw) {
    if (image_.bilevel) {
      add_bilevel_row(raw);
      return true;
    }
    return add_gray_row(raw);
  }
  colour_fault fault() const noexcept { return fault_; }

 private:
  // Ours is 1 = black, the MinIsWhite convention.
  void add_bilevel_row(const std::uint8_t* raw) {
    const std::size_t stride = image_.bits_stride();
    const std::size_t start = image_.bits.size();
    image_.bits.insert(image_.bits.end(), raw, raw + stride);
    std::uint8_t* row = image_.bits.data() + start;
    if (!pixels_.min_is_white) {
      for (std::size_t i = 0; i < stride; ++i) row[i] = static_cast<std::uint8_t>(~row[i]);
    }
    const unsigned tail = static_cast<unsigned>(image_.width % 8);
    if (tail != 0) row[stride - 1] &= static_cast<std::uint8_t>(0xFFu << (8 - tail));
  }

  std::uint32_t sample_at(const std::uint8_t* raw, std::size_t index) const {
    const int bits = pixels_.bits_per_sample;
    if (bits == 16) {
      std::uint16_t native = 0;
      std::memcpy(&native, raw + 2 * index, 2);  // libtiff swabs to native
      return native;
    }
    if (bits == 8) return raw[index];
    const std::size_t bit = index * static_cast<std::size_t>(bits);
    return (raw[bit / 8] >> (8 - bits - static_cast<int>(bit % 8))) & ((1u << bits) - 1);
  }

  // Ours is 0 = black, the MinIsBlack convention.
  bool add_gray_row(const std::uint8_t* raw) {
    const std::uint32_t max = image_.maxval;
    const auto per_pixel = static_cast<std::size_t>(pixels_.samples_per_pixel);
    const auto used = static_cast<std::size_t>(pixels_.layout.samples());
    const bool palette = pixels_.colormap[0] != nullptr;
    std::uint32_t pixel[4] = {};
    for (std::int32_t x = 0; x < image_.width; ++x) {
      const std::size_t first = static_cast<std::size_t>(x) * per_pixel;
      if (palette) {
        const std::uint32_t index = sample_at(raw, first);
        for (int c = 0; c < 3; ++c) pixel[c] = pixels_.colormap[c][index];
      } else {
        for (std::size_t c = 0; c < used; ++c) pixel[c] = sample_at(raw, first + c);
        if (pixels_.min_is_white) pixel[0] = max - pixel[0];
      }
      std::uint32_t gray = 0;
      const pixel_layout layout = palette ? pixel_layout{3, false} : pixels_.layout;
      fault_ = gray_of_pixel(pixel, layout, max, gray);
      if (fault_ != colour_fault::none) return false;
      if (image_.narrow_samples()) {
        image_.samples8.push_back(static_cast<std::uint8_t>(gray));
      } else {
        image_.samples.push_back(static_cast<std::uint16_t>(gray));
      }
    }
    return true;
  }

  source_image& image_;
  tiff_pixels pixels_;
  colour_fault fault_ = colour_fault::none;
};

status colour_failure(colour_fault fault) {
  return status::failure(
      colour_refusal(fault, "TIFF", "tifftopnm FILE | ppmtopgm",
                     "ImageMagick: convert FILE -background white -flatten OUT"));
}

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
    if (!rows.add_row(line.data())) return colour_failure(rows.fault());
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
    for (std::uint32_t r = 0; r < band_rows; ++r) {
      if (!rows.add_row(band.data() + r * row_bytes)) return colour_failure(rows.fault());
    }
    if (height - top <= tile_height) break;  // no wrap past 2^32 rows
  }
  return status::ok();
}

// Fills in how the pixels are stored, or refuses what cannot be read as
// gray: colour spaces other than RGB, separate sample planes, palettes of
// more than 256 colours.  `kind` gets ", RGB", ", palette", ", alpha" as
// the file has them.  Whether the pixels are in fact gray is for the rows
// to show.
status describe_pixels(TIFF* tiff, std::uint16_t photometric, tiff_pixels& pixels,
                       std::string& kind) {
  const int samples = pixels.samples_per_pixel;
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  if (samples > 1 && planar != PLANARCONFIG_CONTIG) {
    return status::failure(
        "TIFF image stores its samples in separate planes: make them contiguous first, e.g. "
        "with tiffcp -p contig");
  }
  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
      pixels.min_is_white = photometric == PHOTOMETRIC_MINISWHITE;
      pixels.layout.colour_samples = 1;
      break;
    case PHOTOMETRIC_RGB:
      pixels.layout.colour_samples = 3;
      kind = ", RGB";
      break;
    case PHOTOMETRIC_PALETTE: {
      std::uint16_t* red = nullptr;
      std::uint16_t* green = nullptr;
      std::uint16_t* blue = nullptr;
      if (samples != 1 || pixels.bits_per_sample > 8 ||
          TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) != 1) {
        return status::failure("TIFF palette image has a bad colour map");
      }
      pixels.colormap[0] = red;
      pixels.colormap[1] = green;
      pixels.colormap[2] = blue;
      // Some writers fill the 16-bit entries with 8-bit values; libtiff's
      // own readers take a map with no entry above 255 as 8-bit, and so do we.
      const std::size_t entries = std::size_t{1} << pixels.bits_per_sample;
      pixels.colormap_max = 255;
      for (std::size_t i = 0; i < entries; ++i) {
        if (red[i] > 255 || green[i] > 255 || blue[i] > 255) pixels.colormap_max = 65535;
      }
      kind = ", palette";
      return status::ok();
    }
    case PHOTOMETRIC_YCBCR:
    case PHOTOMETRIC_SEPARATED:
    case PHOTOMETRIC_CIELAB:
      return status::failure(
          std::string("TIFF image in ") +
          (photometric == PHOTOMETRIC_YCBCR       ? "YCbCr"
           : photometric == PHOTOMETRIC_SEPARATED ? "CMYK"
                                                  : "CIE L*a*b*") +
          " colour: convert it to gray first, e.g. with tifftopnm FILE | ppmtopgm");
    default:
      return status::failure("TIFF photometric interpretation " + std::to_string(photometric) +
                             " is not supported");
  }
  if (samples < pixels.layout.colour_samples || samples > 4) {
    return status::failure("TIFF images with " + std::to_string(samples) +
                           " samples per pixel are not supported");
  }
  // An extra sample declared as alpha must be opaque everywhere; one of
  // unspecified meaning is not part of what a viewer shows.
  std::uint16_t extra_count = 0;
  std::uint16_t* extra_types = nullptr;
  if (samples > pixels.layout.colour_samples &&
      TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extra_count, &extra_types) == 1 &&
      extra_count > 0 &&
      (extra_types[0] == EXTRASAMPLE_ASSOCALPHA || extra_types[0] == EXTRASAMPLE_UNASSALPHA)) {
    pixels.layout.alpha = true;
    kind += ", alpha";
  }
  return status::ok();
}

// X/YResolution in ResolutionUnit; a unit of "none" gives only an aspect
// ratio, which is no resolution.
image_resolution resolution_of(TIFF* tiff) {
  float x = 0;
  float y = 0;
  std::uint16_t unit = RESUNIT_INCH;
  if (TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x) != 1 ||
      TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &y) != 1) {
    return {};
  }
  TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (unit == RESUNIT_CENTIMETER) {
    return resolution_per_inch(x / inches_per_centimetre, y / inches_per_centimetre);
  }
  return unit == RESUNIT_INCH ? resolution_per_inch(x, y) : image_resolution{};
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
                                 std::to_string(height) + " pixels" + larger_than_accepted(limits));
  }
  if (TIFFIsCODECConfigured(compression) == 0) {
    return image_result::failure("TIFF " + compression_name(compression) + " is not supported");
  }

  tiff_pixels pixels;
  pixels.bits_per_sample = bits_per_sample;
  pixels.samples_per_pixel = samples_per_pixel;
  std::string kind;
  if (status described = describe_pixels(tiff, photometric, pixels, kind); !described.is_ok()) {
    return {std::nullopt, described};
  }

  source_image image;
  image.width = static_cast<std::int32_t>(width);
  image.height = static_cast<std::int32_t>(height);
  image.bilevel = bits_per_sample == 1 && samples_per_pixel == 1 && kind.empty();
  image.maxval = pixels.colormap[0] != nullptr ? pixels.colormap_max : (1u << bits_per_sample) - 1;
  image.description = "TIFF (" + std::to_string(bits_per_sample) + "-bit" + kind + ", " +
                      compression_name(compression) + ")";
  const std::uint64_t row_bytes =
      (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(pixels.bits_per_pixel()) +
       7) /
      8;
  if (!TIFFIsTiled(tiff) && TIFFScanlineSize64(tiff) < row_bytes) {
    return image_result::failure("TIFF rows are shorter than the image width");
  }

  TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &image.orientation);
  image.resolution = resolution_of(tiff);
  row_collector rows(image, pixels, file.input_size());
  status outcome = TIFFIsTiled(tiff)
                       ? read_tiles(tiff, file, rows, image, pixels.bits_per_pixel(), limits)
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
  image_result result = read_page(tiff, file, limits);
  if (result.image) result.image->warnings = file.warnings();
  return {std::move(result), pages};
}

}  // namespace abic_tool
