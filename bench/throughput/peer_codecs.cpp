/*
 * Adapts four coding routes to function tables of one shape, so a caller can encode, decode and
 * ask for a size without knowing the library behind them. Two routes get a finished block or
 * object back, JBIG-KIT pushes its output through callbacks, and libtiff reads and writes a byte
 * vector posing as a file. A stream must go back to the decode and size functions of the table
 * whose encode made it. The shape passed to decode supplies the dimensions, depth or buffer size
 * that a wrapper does not take from the stream. The only state kept between calls is the Group 4
 * scratch buffer.
 */
#include "peer_codecs.h"

// JBIG-KIT's header declares C functions without extern "C".
extern "C" {
#include <jbig.h>
}
#include <tiffio.h>

#include <cstring>

#include "abic/abic.h"
#include "abic/abic.hpp"

namespace abic_bench {
namespace {

bool accept_all(const bench_image&) { return true; }
bool accept_bilevel(const bench_image& image) { return image.bits_per_pixel == 1; }
std::size_t whole_size(const std::vector<std::uint8_t>& stream) { return stream.size(); }

// The C entries hand back a plain data pointer, while unlocking and freeing work on the handle, so
// the handle is looked up first. The block must be unlocked before it is freed.
void release_global(std::uint8_t* p) {
  void* handle = GlobalHandle(p);
  GlobalUnlock(handle);
  GlobalFree(handle);
}

// ---- ours, through the C entries ----------------------------------------

bool abic_encode(const bench_image& image, std::vector<std::uint8_t>* stream) {
  std::uint8_t* out = nullptr;
  std::int32_t size = 0;
  if (Vx_EncodeABIC(image.bytes.data(), 1, image.width, image.height, &out, &size,
                    image.bits_per_pixel == 1 ? 1 : 0) != ABIC_RESULT_OK) {
    return false;
  }
  // The vector takes its own copy, so the block can be released straight after; the pointer must
  // not be used past that point.
  stream->assign(out, out + size);
  release_global(out);
  return true;
}

bool abic_decode(const std::vector<std::uint8_t>& stream, const bench_image& shape,
                 std::vector<std::uint8_t>* pels) {
  std::uint8_t* bitmap = nullptr;
  if (Vx_DecodeABIC(stream.data(), static_cast<std::int32_t>(stream.size()), &bitmap, 1,
                    shape.width, shape.height,
                    shape.bits_per_pixel == 1 ? 1 : 0) != ABIC_RESULT_OK) {
    return false;
  }
  // The byte count comes from the shape, not from the decoder, so this relies on the decoded rows
  // having the same stride and height as the shape.
  if (pels != nullptr) pels->assign(bitmap, bitmap + shape.bytes.size());
  release_global(bitmap);
  return true;
}

// ---- ours, through the C++ API -------------------------------------------

bool api_encode(const bench_image& image, std::vector<std::uint8_t>* stream) {
  const abic::bitmap_view view{
      image.bytes.data(), image.width, image.height, image.stride,
      image.bits_per_pixel == 1 ? abic::pixel_format::bilevel : abic::pixel_format::gray4};
  *stream = abic::encode(view);
  return true;
}

bool api_decode(const std::vector<std::uint8_t>& stream, const bench_image& shape,
                std::vector<std::uint8_t>* pels) {
  const abic::decode_result r = abic::decode(
      stream, shape.width, shape.height,
      shape.bits_per_pixel == 1 ? abic::pixel_format::bilevel : abic::pixel_format::gray4);
  // With pels null the decoded image is simply dropped when r goes out of scope.
  if (pels != nullptr) pels->assign(r.image.data(), r.image.data() + r.image.size_bytes());
  return true;
}

// ---- JBIG-KIT ------------------------------------------------------------

void append_bytes(unsigned char* start, std::size_t len, void* file) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(file);
  // The library delivers the coded data in pieces, in order, so each is added at the end. This is
  // why jbig_encode clears the stream before it starts.
  out->insert(out->end(), start, start + len);
}

bool jbig_encode(const bench_image& image, std::vector<std::uint8_t>* stream) {
  stream->clear();
  const auto w = static_cast<unsigned long>(image.width);
  const auto h = static_cast<unsigned long>(image.height);
  jbg_enc_state s;
  if (image.bits_per_pixel == 1) {
    // jbg_enc_init takes non-const plane pointers but only reads them.
    unsigned char* planes[1] = {const_cast<unsigned char*>(image.bytes.data())};
    jbg_enc_init(&s, w, h, 1, planes, append_bytes, stream);
    jbg_enc_layers(&s, 0);                   // sequential: no resolution layers
    jbg_enc_options(&s, -1, -1, h, -1, -1);  // one stripe, default options/template
    jbg_enc_out(&s);
    jbg_enc_free(&s);
    return true;
  }
  // Gray: one byte per pixel in, split into four Gray-coded bit planes by
  // the library, as its own PGM tool does.
  std::vector<std::uint8_t> levels(static_cast<std::size_t>(w * h));
  for (std::int32_t y = 0; y < image.height; ++y) {
    for (std::int32_t x = 0; x < image.width; ++x) {
      const std::uint8_t b = image.bytes[static_cast<std::size_t>(y * image.stride + x / 2)];
      // The even pixel sits in the high nibble: a first byte of 0xA3 gives level 10 for x = 0 and
      // level 3 for x = 1.
      levels[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)] =
          (x & 1) != 0 ? b & 0x0F : b >> 4;
    }
  }
  // Plane rows are rounded up to whole bytes, so a width of 10 takes 2 bytes per row. The four
  // planes lie one after another in a single buffer, which must outlive the encoder calls below.
  const std::size_t plane_bytes = ((w + 7) / 8) * h;
  std::vector<std::uint8_t> plane_data(4 * plane_bytes);
  unsigned char* planes[4];
  for (int p = 0; p < 4; ++p)
    planes[p] = plane_data.data() + static_cast<std::size_t>(p) * plane_bytes;
  jbg_split_planes(w, h, 4, 4, levels.data(), planes, 1);
  jbg_enc_init(&s, w, h, 4, planes, append_bytes, stream);
  jbg_enc_layers(&s, 0);
  jbg_enc_options(&s, -1, -1, h, -1, -1);
  jbg_enc_out(&s);
  jbg_enc_free(&s);
  return true;
}

// Carries the write position from one pack_levels call to the next, because the library hands over
// the merged pixels in chunks that need not end at a row boundary.
struct merged_out {
  std::vector<std::uint8_t>* pels;
  const bench_image* shape;
  std::size_t at;
};

// Packs one-byte levels back to two per byte, finding row and column from the running pixel index.
// With width 5 and stride 3, pixel 8 is row 1, column 3, and goes to the low nibble of byte 4.
// Levels are ORed in, so the target must be zeroed beforehand and each pixel delivered once.
void pack_levels(unsigned char* start, std::size_t len, void* file) {
  auto* m = static_cast<merged_out*>(file);
  for (std::size_t i = 0; i < len; ++i, ++m->at) {
    const std::size_t x = m->at % static_cast<std::size_t>(m->shape->width);
    const std::size_t y = m->at / static_cast<std::size_t>(m->shape->width);
    std::uint8_t& b = (*m->pels)[y * static_cast<std::size_t>(m->shape->stride) + x / 2];
    b = static_cast<std::uint8_t>(b | ((x & 1) != 0 ? start[i] : start[i] << 4));
  }
}

// Lets a timed gray decode carry out the plane merge without writing to a pixel buffer.
void discard_levels(unsigned char*, std::size_t, void*) {}

bool jbig_decode(const std::vector<std::uint8_t>& stream, const bench_image& shape,
                 std::vector<std::uint8_t>* pels) {
  jbg_dec_state d;
  jbg_dec_init(&d);
  std::size_t used = 0;
  const int rc = jbg_dec_in(&d, const_cast<unsigned char*>(stream.data()), stream.size(), &used);
  // The whole stream is passed in one call, so a decoder that still asks for more data counts as a
  // failure too.
  bool ok = rc == JBG_EOK;
  if (ok && shape.bits_per_pixel == 1) {
    if (pels != nullptr) {
      // The plane belongs to the decoder state, so it is copied out before jbg_dec_free.
      const unsigned char* image = jbg_dec_getimage(&d, 0);
      pels->assign(image, image + jbg_dec_getsize(&d));
    }
  } else if (ok) {
    // The merge into pixel values is part of a gray decode's work.
    if (pels != nullptr) {
      pels->assign(shape.bytes.size(), 0);
      merged_out m{pels, &shape, 0};
      jbg_dec_merge_planes(&d, 1, pack_levels, &m);
    } else {
      jbg_dec_merge_planes(&d, 1, discard_levels, nullptr);
    }
  }
  jbg_dec_free(&d);
  return ok;
}

// ---- libtiff CCITT Group 4, in memory -------------------------------------

struct memory_file {
  std::vector<std::uint8_t>* data;
  toff_t pos;
};

tsize_t mem_read(thandle_t h, tdata_t buf, tsize_t size) {
  auto* f = static_cast<memory_file*>(h);
  const auto n = static_cast<toff_t>(size);
  // Stopping at the end also keeps the unsigned subtraction below from wrapping. A read that
  // crosses the end is cut short: 8 bytes asked for at position 96 of 100 return 4.
  if (f->pos >= f->data->size()) return 0;
  const toff_t take = std::min<toff_t>(n, f->data->size() - f->pos);
  std::memcpy(buf, f->data->data() + f->pos, take);
  f->pos += take;
  return static_cast<tsize_t>(take);
}

tsize_t mem_write(thandle_t h, tdata_t buf, tsize_t size) {
  auto* f = static_cast<memory_file*>(h);
  const auto n = static_cast<toff_t>(size);
  // Grows the vector only when the write passes its end, so libtiff can seek back and patch its
  // header in place. After a seek beyond the end, resize fills the gap with zeros.
  if (f->pos + n > f->data->size()) f->data->resize(f->pos + n);
  std::memcpy(f->data->data() + f->pos, buf, n);
  f->pos += n;
  return size;
}

toff_t mem_seek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<memory_file*>(h);
  if (whence == SEEK_SET) f->pos = off;
  if (whence == SEEK_CUR) f->pos += off;
  if (whence == SEEK_END) f->pos = f->data->size() + off;
  return f->pos;
}

// The vector belongs to the caller and has to survive TIFFClose, so there is nothing to release
// here.
int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<memory_file*>(h)->data->size(); }
// Zero says that mapping is not available, which makes libtiff go through mem_read instead.
int mem_map(thandle_t, tdata_t*, toff_t*) { return 0; }
void mem_unmap(thandle_t, tdata_t, toff_t) {}

TIFF* open_memory(memory_file* f, const char* mode) {
  return TIFFClientOpen("memory", mode, f, mem_read, mem_write, mem_seek, mem_close, mem_size,
                        mem_map, mem_unmap);
}

bool g4_encode(const bench_image& image, std::vector<std::uint8_t>* stream) {
  stream->clear();
  memory_file f{stream, 0};
  TIFF* tif = open_memory(&f, "w");
  if (tif == nullptr) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(image.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(image.height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);  // 1 = black, as ours
  TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  // The whole page becomes one strip, which is what lets the decoder and g4_strip_size look at
  // strip 0 alone.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(image.height));
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  const bool ok = TIFFWriteEncodedStrip(tif, 0, const_cast<std::uint8_t*>(image.bytes.data()),
                                        static_cast<tmsize_t>(image.bytes.size())) >= 0;
  // Closing writes the TIFF directory through mem_write, so the stream is complete only after this
  // call, and f must still be alive during it.
  TIFFClose(tif);
  return ok;
}

// One decode target reused by the timed runs, so that they time the codec
// and not the allocator.
std::vector<std::uint8_t>& g4_scratch() {
  static std::vector<std::uint8_t> scratch;
  return scratch;
}

bool g4_decode(const std::vector<std::uint8_t>& stream, const bench_image& shape,
               std::vector<std::uint8_t>* pels) {
  // The cast only satisfies memory_file; the file is opened for reading, so the stream is not
  // written to.
  memory_file f{const_cast<std::vector<std::uint8_t>*>(&stream), 0};
  TIFF* tif = open_memory(&f, "r");
  if (tif == nullptr) return false;
  std::vector<std::uint8_t>& out = pels != nullptr ? *pels : g4_scratch();
  // libtiff fills a buffer that must already have its full size. Repeated decodes of one image
  // leave the scratch at that size, so they allocate nothing here.
  out.resize(shape.bytes.size());
  const bool ok = TIFFReadEncodedStrip(tif, 0, out.data(), static_cast<tmsize_t>(out.size())) ==
                  static_cast<tmsize_t>(out.size());
  TIFFClose(tif);
  return ok;
}

std::size_t g4_strip_size(const std::vector<std::uint8_t>& stream) {
  memory_file f{const_cast<std::vector<std::uint8_t>*>(&stream), 0};
  TIFF* tif = open_memory(&f, "r");
  if (tif == nullptr) return 0;
  std::uint64_t* counts = nullptr;
  std::size_t size = 0;
  // The array is owned by the TIFF handle, so the count is copied out before the handle is closed.
  if (TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) == 1) size = counts[0];
  TIFFClose(tif);
  return size;
}

}  // namespace

// Namespace-scope const objects are local to their source file by default; the extern declarations
// in the header are what make these four visible to the benchmark.
const bench_codec abic_codec = {"abic", accept_all, abic_encode, abic_decode, whole_size};
const bench_codec api_codec = {"abic c++", accept_all, api_encode, api_decode, whole_size};
const bench_codec jbig_codec = {"jbig", accept_all, jbig_encode, jbig_decode, whole_size};
const bench_codec g4_codec = {"g4", accept_bilevel, g4_encode, g4_decode, g4_strip_size};

}  // namespace abic_bench
