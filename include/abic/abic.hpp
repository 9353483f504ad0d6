// abic: the C++ API for applications.
//
// The same streams as the C entries, to the byte, without their limits: an
// encoded stream may be larger than the raw image (noise), memory is owned
// by ordinary C++ objects, and images too large to hold can be coded one row
// at a time through a sink or a source.
//
// Errors are reported by throwing abic::error, which carries an errc and a
// message.  Nothing else is thrown except std::bad_alloc.
//
// On Windows this API comes with the static library only (link abic_static,
// which defines ABIC_STATIC): abic.dll exports the C entries alone.
//
// Pixel layout (both formats): rows `stride` bytes apart, row 0 first.
//   bilevel  1 bit per pixel, pixel x at bit 7 - (x % 8) of byte x / 8; 1 = black.
//   gray4    4 bits per pixel, pixel x in the high nibble of byte x / 2 when
//            x is even, the low nibble when odd; 0 .. 15.
// Bits after the last pixel of a row take no part in coding.
//
// Sizes: width and height 0 or more; a row's bits (width, or 4 x width) plus
// 7 must fit in 32 bits, and so must the lines of the coded raster (height,
// or 4 x height).  Anything else is refused with errc::invalid_argument.
// There is no limit on the size of a stream.
//
// A stream that ends before the image does still decodes (past its end it
// reads as zero bytes), as with the C entries; decode_report tells the
// application, as it tells of stream bytes the image did not need.
//
// Nothing in this API, or in abic_probe.hpp, writes to standard output or
// standard error, on any path.  In particular a short stream decoded here
// does not print the C entries' one-time "buffer exhausted" warning, nor use
// it up: they still print it at their own first short stream.  What happened
// is in the results.
#ifndef ABIC_ABIC_HPP
#define ABIC_ABIC_HPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "abic/abic_export.h"

namespace abic {

enum class pixel_format { bilevel, gray4 };

enum class errc {
  invalid_argument = 1,  // a size, stride or format outside what the codec accepts
  io_error,              // a sink or source reported failure
  usage_error,           // a row coder used out of order (too many rows, finish twice...)
};

class ABIC_API error : public std::runtime_error {
 public:
  error(errc code, const std::string& message) : std::runtime_error(message), code_(code) {}
  errc code() const noexcept { return code_; }

 private:
  errc code_;
};

// Bytes per row of `width` pixels in `format`, padded to `align` bytes.
// Throws error(invalid_argument) for negative widths, align < 1, or a row
// whose size does not fit the codec's 32-bit arithmetic.
ABIC_API std::int32_t row_stride(std::int32_t width, pixel_format format, std::int32_t align = 1);

// A bitmap in caller memory.  `stride` must be at least row_stride(width,
// format, 1) (rows top to bottom; a negative stride is refused); the codec
// never reads past the last pixel byte of a row.
struct bitmap_view {
  const std::uint8_t* data = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::ptrdiff_t stride = 0;
  pixel_format format = pixel_format::bilevel;
};

// A bitmap that owns its rows.  Rows are row_stride(width, format, align)
// bytes apart; padding bits are 0 after a decode.
class ABIC_API bitmap {
 public:
  bitmap() = default;
  bitmap(std::int32_t width, std::int32_t height, pixel_format format, std::int32_t align = 1);

  std::int32_t width() const noexcept { return width_; }
  std::int32_t height() const noexcept { return height_; }
  std::ptrdiff_t stride() const noexcept { return stride_; }
  pixel_format format() const noexcept { return format_; }
  std::uint8_t* data() noexcept { return bytes_.data(); }
  const std::uint8_t* data() const noexcept { return bytes_.data(); }
  std::uint8_t* row(std::int32_t y) noexcept { return bytes_.data() + y * stride_; }
  const std::uint8_t* row(std::int32_t y) const noexcept { return bytes_.data() + y * stride_; }
  std::size_t size_bytes() const noexcept { return bytes_.size(); }
  bitmap_view view() const noexcept { return {bytes_.data(), width_, height_, stride_, format_}; }

  int pixel(std::int32_t x, std::int32_t y) const noexcept;
  void set_pixel(std::int32_t x, std::int32_t y, int value) noexcept;

 private:
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::ptrdiff_t stride_ = 0;
  pixel_format format_ = pixel_format::bilevel;
  std::vector<std::uint8_t> bytes_;
};

// Encodes a whole bitmap.  The result holds exactly the stream, the bytes
// Vx_EncodeABIC gives for the same image with any align, but with no
// capacity: noise that codes larger than the raw image encodes too.  Holds
// a few lines besides the stream, in either format.  Throws invalid_argument
// for bad sizes, a null `data` or a short stride.
ABIC_API std::vector<std::uint8_t> encode(const bitmap_view& image);

// What a decode learned about its input besides the pixels.
struct decode_report {
  // Zero bytes the reader supplied past the end of the stream.  Nonzero means
  // the stream was shorter than the image needs (truncated or damaged): the
  // bitmap has its full size but its last pixels are guesses.
  std::int64_t bytes_past_end = 0;
  // Bytes of the stream the decode consumed; trailing bytes beyond are ignored.
  // A stream our encoder wrote is consumed exactly: bytes_consumed is its
  // length and bytes_past_end 0, so streams laid end to end can be told apart.
  std::int64_t bytes_consumed = 0;
  // Bytes after the consumed ones that the image did not need.  From a
  // stream in memory, all of them; from a byte_source, those already fetched
  // when the last row was read (up to 64 KiB: the source is never asked for
  // more than the decode needs).  Nonzero for a whole stream means the image
  // was given too small a size: too few rows, too narrow, or a gray stream
  // decoded as bi-level (whose three further planes follow the first), or
  // else other data follow the stream.  Set once the last row is decoded.
  std::int64_t bytes_unused = 0;
  // Whether every one of the unused bytes is 0x00: padding that a transport
  // or a fixed-size record added, rather than more of the image.  True when
  // there are none.
  bool unused_all_zero = true;
  // The decode ended where our encoder ends a stream: no byte short, none
  // left unused, and the coded value spent (the last decision's interval
  // closes on the stream's last bit).  False for an image given too few
  // rows even when it happened to use every byte (the last rows of a page
  // can code into less than the byte or two the decoder reads ahead), and
  // for a stream that another coder ended differently.  From a byte_source
  // the source is not asked whether more follows.  Set once the last row
  // is decoded.
  bool ends_exactly = false;
  bool ran_short() const noexcept { return bytes_past_end > 0; }
  bool left_bytes_unused() const noexcept { return bytes_unused > 0; }
};

struct decode_result {
  bitmap image;
  decode_report report;
};

// Decodes a whole bitmap of the given size and format from `stream`, rows
// row_stride(width, format, align) bytes apart, as Vx_DecodeABIC does.  A
// short or damaged stream is no error (see decode_report).
ABIC_API decode_result decode(std::span<const std::uint8_t> stream, std::int32_t width,
                              std::int32_t height, pixel_format format, std::int32_t align = 1);

// Receives stream bytes as they become final; throws or returns false to
// fail the encode with errc::io_error (an abic::error or std::bad_alloc it
// throws passes unchanged).  Bytes arrive in order, in pieces of up to 64 KiB,
// the last of them during row_encoder::finish().
using byte_sink = std::function<bool(const std::uint8_t* data, std::size_t size)>;

// Supplies up to `capacity` stream bytes into `buffer` and returns how many;
// 0 means the stream has ended.  Throws to fail the decode (with
// errc::io_error; an abic::error or std::bad_alloc passes unchanged).  After
// the end the decode goes on as the C entries do: zero bytes, counted in
// decode_report::bytes_past_end.
using byte_source = std::function<std::size_t(std::uint8_t* buffer, std::size_t capacity)>;

// Codes an image one row at a time, top row first, writing the stream to a
// sink as bytes become final.  The stream is the one abic::encode and
// Vx_EncodeABIC give for the same image.
//
// Memory held, besides a 64 KiB output buffer:
//   bilevel  three lines of ceil(width / 8) bytes.
//   gray4    the stream codes plane 0 of every row before plane 1 of any row,
//            so each row's plane 0 is coded at once and its planes 1 to 3
//            are kept until finish() codes them: 3 x height x ceil(width / 8)
//            bytes by the last row (3 bits per pixel), reserved at
//            construction, plus five lines.
//
// After an error (a sink failing, a usage error) the encoder is spent: every
// later call throws usage_error and the sink is not called again.
class ABIC_API row_encoder {
 public:
  // Throws invalid_argument for sizes outside what the codec accepts or an
  // empty sink.
  row_encoder(std::int32_t width, std::int32_t height, pixel_format format, byte_sink sink);
  ~row_encoder();
  row_encoder(const row_encoder&) = delete;
  row_encoder& operator=(const row_encoder&) = delete;

  // Codes the next row: row_stride(width, format) bytes, bits after the last
  // pixel ignored.  Throws usage_error past the last row or after finish().
  void write_row(const std::uint8_t* row);
  // Flushes the stream after the last row; throws usage_error if rows are missing.
  void finish();
  // Stream bytes produced so far (sent to the sink or waiting in the buffer);
  // after finish() the stream's length.
  std::int64_t bytes_written() const noexcept;
  std::int32_t rows_written() const noexcept;

 private:
  struct state;
  std::unique_ptr<state> state_;
};

// Decodes an image one row at a time.  Rows come out as abic::decode and
// Vx_DecodeABIC give them.
//
// Memory held:
//   bilevel        two lines of ceil(width / 8) bytes, plus a 64 KiB input
//                  buffer for a source.
//   gray4, source  plane 3's row 0 lies near the end of the stream, so the
//                  first read_row decodes planes 0 to 2 and keeps them:
//                  3 x height x ceil(width / 8) bytes (3 bits per pixel).
//   gray4, stream in memory (the span constructor)
//                  the first read_row decodes planes 0 to 2 without keeping
//                  them, noting the decoder's state where each plane starts;
//                  four decoders then run in lockstep, one line of each plane
//                  per row.  A few lines of memory, for 7/4 of the decoding
//                  work of the other paths.
//
// A source that fails or throws ends the decode: read_row throws, and every
// later call throws usage_error.
class ABIC_API row_decoder {
 public:
  // Throws invalid_argument for sizes outside what the codec accepts or an
  // empty source.  Reads the stream's first bytes.
  row_decoder(std::int32_t width, std::int32_t height, pixel_format format, byte_source source);
  // Decodes from a stream in memory (a mapped file, say), which must outlive
  // the decoder.
  row_decoder(std::int32_t width, std::int32_t height, pixel_format format,
              std::span<const std::uint8_t> stream);
  ~row_decoder();
  row_decoder(const row_decoder&) = delete;
  row_decoder& operator=(const row_decoder&) = delete;

  // Decodes the next row into `row` (row_stride(width, format) bytes; the
  // padding bits of the last byte are set to 0).  Throws usage_error past
  // the last row.
  void read_row(std::uint8_t* row);
  std::int32_t rows_read() const noexcept;
  // What the decode has learned so far; complete once the last row is read.
  const decode_report& report() const noexcept;

 private:
  struct state;
  std::unique_ptr<state> state_;
};

}  // namespace abic

#endif  // ABIC_ABIC_HPP
