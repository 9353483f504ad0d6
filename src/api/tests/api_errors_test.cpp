// What the C++ API refuses, and how: bad sizes, misuse of the row coders,
// sinks and sources that fail.  Also the reports of short and overlong streams.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

#include "api_test_helpers.h"
#include "support/child_process.h"

namespace abic_test {
namespace {

using abic::errc;
using abic::pixel_format;

// Refusals are tested by handing a call to code_thrown, which turns the abic::error it throws into
// a number to compare with an errc value. The sink and source tests drive a row coder until it
// fails, then check that it stays failed. The report tests encode a small image, change the stream
// or the height asked for, and compare the decode_report of abic::decode with those of row
// decoders fed from memory or from a source. The bitmap test at the end checks strides and pixel
// packing byte by byte.
constexpr std::int32_t int32_max = std::numeric_limits<std::int32_t>::max();

// Runs `body` and returns the code of the abic::error it throws (or 0).
int code_thrown(const std::function<void()>& body, std::string* message = nullptr) {
  // Only abic::error is caught. Any other exception leaves the function and fails the test, so an
  // exception of the wrong type cannot pass for a refusal. When nothing is thrown, message keeps
  // its old value.
  try {
    body();
  } catch (const abic::error& e) {
    if (message != nullptr) *message = e.what();
    return static_cast<int>(e.code());
  }
  return 0;
}

// The codes are held as ints because code_thrown returns an int, with 0 kept for "nothing thrown".
constexpr int invalid = static_cast<int>(errc::invalid_argument);
constexpr int usage = static_cast<int>(errc::usage_error);
constexpr int io = static_cast<int>(errc::io_error);

TEST(ApiErrors, SizesOutsideTheCodecAreInvalidArguments) {
  // The negative stride case starts 32 bytes in, so the row before its first one still lies inside
  // the array.
  const std::uint8_t pixels[64] = {};
  const auto sink = [](const std::uint8_t*, std::size_t) { return true; };
  const auto source = [](std::uint8_t*, std::size_t) { return std::size_t{0}; };
  const auto bad_format = static_cast<pixel_format>(7);
  // The overflow cases sit just past a limit. A gray row of int32_max / 4 pixels has 2147483644
  // bits, and adding 7 to round up to bytes passes the int32 maximum; int32_max - 3 bi-level
  // pixels do the same. A row of int32_max - 8 pixels still fits as 268435455 bytes, but aligned
  // to 2 it becomes 268435456 bytes, or 2147483648 bits. For the short strides, 17 bi-level pixels
  // and 5 gray ones both need 3 bytes, and the view offers 2.
  struct {
    const char* what;
    // The calls are stored while the table is built and run only in the loop below, where
    // code_thrown can catch them. Those that capture by reference need the locals above to be
    // alive until then.
    std::function<void()> call;
  } cases[] = {
      {"row_stride width -1", [] { (void)abic::row_stride(-1, pixel_format::bilevel); }},
      {"row_stride align 0", [] { (void)abic::row_stride(8, pixel_format::bilevel, 0); }},
      {"row_stride gray overflow",
       [] { (void)abic::row_stride(int32_max / 4, pixel_format::gray4); }},
      {"row_stride align overflow",
       [] { (void)abic::row_stride(int32_max - 8, pixel_format::bilevel, 2); }},
      {"row_stride format", [&] { (void)abic::row_stride(8, bad_format); }},
      {"bitmap height -1", [] { abic::bitmap(4, -1, pixel_format::bilevel); }},
      {"bitmap align 0", [] { abic::bitmap(4, 1, pixel_format::gray4, 0); }},
      {"encode width -1",
       [&] {
         (void)abic::encode({pixels, -1, 1, 8, pixel_format::bilevel});
       }},
      {"encode height -1",
       [&] {
         (void)abic::encode({pixels, 8, -1, 8, pixel_format::bilevel});
       }},
      {"encode null data",
       [] {
         (void)abic::encode({nullptr, 8, 1, 1, pixel_format::bilevel});
       }},
      {"encode short stride",
       [&] {
         (void)abic::encode({pixels, 17, 2, 2, pixel_format::bilevel});
       }},
      {"encode short gray stride",
       [&] {
         (void)abic::encode({pixels, 5, 2, 2, pixel_format::gray4});
       }},
      {"encode negative stride",
       [&] {
         (void)abic::encode({pixels + 32, 8, 2, -1, pixel_format::bilevel});
       }},
      {"encode format",
       [&] {
         (void)abic::encode({pixels, 8, 1, 1, bad_format});
       }},
      {"encode gray lines",
       [&] {
         (void)abic::encode({pixels, 1, int32_max / 4 + 1, 0, pixel_format::gray4});
       }},
      {"decode align 0", [] { (void)abic::decode({}, 8, 1, pixel_format::bilevel, 0); }},
      {"decode width -1", [] { (void)abic::decode({}, -1, 1, pixel_format::bilevel); }},
      {"decode width overflow",
       [] { (void)abic::decode({}, int32_max - 3, 1, pixel_format::bilevel); }},
      {"row_encoder height -1", [&] { abic::row_encoder(8, -1, pixel_format::bilevel, sink); }},
      {"row_encoder no sink", [] { abic::row_encoder(8, 1, pixel_format::bilevel, nullptr); }},
      {"row_decoder format", [&] { abic::row_decoder(8, 1, bad_format, source); }},
      {"row_decoder no source",
       [] { abic::row_decoder(8, 1, pixel_format::gray4, abic::byte_source{}); }},
  };
  for (const auto& c : cases) {
    std::string message;
    EXPECT_EQ(code_thrown(c.call, &message), invalid) << c.what;
    // rfind with position 0 can match only at the very start, so this is a prefix test. If the
    // call threw nothing, message is still empty and this check fails too.
    EXPECT_EQ(message.rfind("abic::", 0), 0u) << c.what << ": " << message;
  }
}

TEST(ApiErrors, RowCodersUsedOutOfOrderAreUsageErrors) {
  // Three pixels take 1 byte in bi-level and 2 in gray (12 bits), so the same two bytes serve both
  // formats.
  const std::uint8_t row[2] = {0xF0, 0x0F};
  for (auto format : {pixel_format::bilevel, pixel_format::gray4}) {
    bytes stream;
    abic::row_encoder enc(3, 2, format, append_to(&stream));
    enc.write_row(row);
    // The early finish must leave the encoder usable: the second row and the real finish below are
    // called outside code_thrown, so a throw from either would fail the test.
    EXPECT_EQ(code_thrown([&] { enc.finish(); }), usage) << "finish with a row missing";
    enc.write_row(row);
    EXPECT_EQ(code_thrown([&] { enc.write_row(row); }), usage) << "a row too many";
    // With all rows written, a null row is still a usage error and not an invalid argument: the
    // row count is judged before the pointer.
    EXPECT_EQ(code_thrown([&] { enc.write_row(nullptr); }), usage) << "a row too many";
    enc.finish();
    EXPECT_EQ(code_thrown([&] { enc.finish(); }), usage) << "finish twice";
    EXPECT_EQ(code_thrown([&] { enc.write_row(row); }), usage) << "write after finish";
    EXPECT_EQ(enc.rows_written(), 2);

    // The decoder is made only after enc.finish(), when the sink has received the whole stream. It
    // is given a span over that vector, which must not grow while rows are read.
    abic::row_decoder dec(3, 2, format, std::span<const std::uint8_t>(stream));
    std::uint8_t out[2];
    // A refused null row must not use up a row: both real rows are still read afterwards, and
    // rows_read() ends at 2.
    EXPECT_EQ(code_thrown([&] { dec.read_row(nullptr); }), invalid) << "no row";
    dec.read_row(out);
    dec.read_row(out);
    EXPECT_EQ(code_thrown([&] { dec.read_row(out); }), usage) << "a row too many";
    EXPECT_EQ(dec.rows_read(), 2);
  }
}

// The bitmap holds 102400 bytes of noise, well over 64 KiB, so a chunk has to go out before the
// last row is written.
TEST(ApiErrors, AFailingSinkEndsTheEncode) {
  // Noise, so the stream outgrows the sink's 64 KiB buffer within the rows.
  const test_bitmap bm = make_bitmap(1024, 800, 128, 1, pattern::random, 8);
  // A sink that returns false and one that throws a foreign exception both end as io_error. An
  // abic::error from the sink keeps its own code, and that case uses invalid_argument so that a
  // rewrapped error would show.
  struct {
    const char* what;
    int expected;
    std::function<bool(const std::uint8_t*, std::size_t)> sink;
  } cases[] = {
      {"refuses", io, [](const std::uint8_t*, std::size_t) { return false; }},
      {"throws", io,
       [](const std::uint8_t*, std::size_t) -> bool { throw std::runtime_error("disk full"); }},
      {"throws its own", static_cast<int>(errc::invalid_argument),
       [](const std::uint8_t*, std::size_t) -> bool {
         throw abic::error(errc::invalid_argument, "mine");
       }},
  };
  for (const auto& c : cases) {
    int calls = 0;
    abic::row_encoder enc(bm.width, bm.height, pixel_format::bilevel,
                          [&](const std::uint8_t* data, std::size_t size) {
                            ++calls;
                            return c.sink(data, size);
                          });
    int code = 0;
    std::string message;
    std::int32_t y = 0;
    // The increment also runs after the failing row, so y ends one past it. The check below that y
    // is less than the height thus means the failure came before the last row.
    for (; y < bm.height && code == 0; ++y) {
      code = code_thrown(
          [&] { enc.write_row(bm.bytes.data() + static_cast<std::size_t>(y * bm.stride)); },
          &message);
    }
    EXPECT_EQ(code, c.expected) << c.what;
    EXPECT_LT(y, bm.height) << c.what << ": should fail as the first chunk goes out";
    // The exact comparison picks only the foreign exception, whose text must survive in the
    // message of the io_error.
    if (std::string(c.what) == "throws") {
      EXPECT_NE(message.find("disk full"), std::string::npos);
    }
    EXPECT_EQ(code_thrown([&] { enc.write_row(bm.bytes.data()); }), usage) << c.what;
    // Rows are missing here, so finish() would be a usage error in any case. The call count below
    // is what shows that the failed sink was left alone.
    EXPECT_EQ(code_thrown([&] { enc.finish(); }), usage) << c.what;
    EXPECT_EQ(calls, 1) << c.what << ": the sink is not called after it failed";
  }
  // A small stream reaches the sink only at finish(), which then fails.
  abic::row_encoder enc(8, 1, pixel_format::bilevel,
                        [](const std::uint8_t*, std::size_t) { return false; });
  // At width 8 the row is a single byte, so the first byte of the noise bitmap serves as the whole
  // image.
  enc.write_row(bm.bytes.data());
  EXPECT_EQ(code_thrown([&] { enc.finish(); }), io);
}

TEST(ApiErrors, AFailingSourceEndsTheDecode) {
  const test_bitmap bm = make_bitmap(64, 30, 8, 1, pattern::random, 4);
  const bytes stream = abic::encode(view_of(bm));
  struct {
    const char* what;
    // The third argument is the number of bytes handed out so far. Returning 0 here does not mean
    // the end of the stream: it tells the wrapper below to deliver real data.
    std::function<std::size_t(std::uint8_t*, std::size_t, std::size_t)> source;
  } cases[] = {
      {"throws after 20 bytes",
       [](std::uint8_t*, std::size_t, std::size_t at) -> std::size_t {
         if (at >= 20) throw std::runtime_error("network down");
         return 0;
       }},
      {"returns more than asked",
       [](std::uint8_t*, std::size_t capacity, std::size_t at) -> std::size_t {
         // The count is one more than the buffer holds and nothing is written, so the decoder has
         // to reject it by the number alone.
         return at >= 20 ? capacity + 1 : 0;
       }},
  };
  for (const auto& c : cases) {
    std::size_t at = 0;
    std::string printed;
    int code = 0;
    std::int32_t y = 0;
    printed = capture_stdout([&] {
      // The constructor runs outside code_thrown, so an error from it would escape the test body.
      // The failure waits until 20 bytes are out so that it falls in read_row.
      abic::row_decoder dec(64, 30, pixel_format::bilevel,
                            [&](std::uint8_t* buffer, std::size_t capacity) {
                              std::size_t n = c.source(buffer, capacity, at);
                              if (n == 0 && at < stream.size()) {
                                // At five bytes a call, at goes 0, 5, 10, 15, 20, and the fifth
                                // call is the one that fails.
                                n = std::min<std::size_t>(5, stream.size() - at);
                                std::memcpy(buffer, stream.data() + at, n);
                              }
                              at += n;
                              return n;
                            });
      std::uint8_t row[8];
      for (; y < 30 && code == 0; ++y) code = code_thrown([&] { dec.read_row(row); });
      EXPECT_EQ(code_thrown([&] { dec.read_row(row); }), usage) << c.what;
    });
    EXPECT_EQ(code, io) << c.what;
    EXPECT_LT(y, 30) << c.what;
    EXPECT_EQ(printed, "") << c.what << ": a failed source is no short stream";
  }
}

// A stream that ran short says so on the report, and only there; bytes the
// image did not need are reported with whether they are padding.
TEST(ApiErrors, ShortAndOverlongStreamsAreReported) {
  const test_bitmap bm = make_bitmap(40, 12, 5, 1, pattern::structured, 4);
  const bytes whole = abic::encode(view_of(bm));
  bytes cut = whole;
  cut.resize(whole.size() / 3);
  bytes padded = whole;
  padded.resize(whole.size() + 9, 0);
  bytes followed = padded;
  // The nonzero byte is the last of the nine extra ones, so a check for padding that stops early
  // would miss it.
  followed.back() = 0x40;
  struct {
    const char* what;
    const bytes* stream;
    std::int32_t height;
    bool short_;
    // A value of -1 means that some bytes must be left over but their number is not fixed;
    // all_zero is then not compared. With nothing left over, as in the first two cases,
    // unused_all_zero is expected to be true.
    std::int64_t unused;
    bool all_zero;
    bool exact;
  } cases[] = {
      {"exact", &whole, 12, false, 0, true, true},
      {"cut", &cut, 12, true, 0, true, false},
      {"zero padding", &padded, 12, false, 9, true, false},
      {"other data after", &followed, 12, false, 9, false, false},
      {"too few rows", &whole, 7, false, -1, false, false},
  };
  for (const auto& c : cases) {
    const abic::decode_result d = abic::decode(*c.stream, 40, c.height, pixel_format::bilevel);
    const abic::decode_report& r = d.report;
    EXPECT_EQ(r.ran_short(), c.short_) << c.what;
    // Bytes the decoder wanted beyond the end are counted apart in bytes_past_end, so this sum
    // holds for the cut stream too.
    EXPECT_EQ(r.bytes_consumed + r.bytes_unused, static_cast<std::int64_t>(c.stream->size()))
        << c.what;
    if (c.unused >= 0) {
      EXPECT_EQ(r.bytes_unused, c.unused) << c.what;
      EXPECT_EQ(r.unused_all_zero, c.all_zero) << c.what;
    } else {
      EXPECT_TRUE(r.left_bytes_unused()) << c.what;
    }
    EXPECT_EQ(r.ends_exactly, c.exact) << c.what;
    // Row by row: from memory the same; from a source, what it handed over.
    // A source giving all at once hands over the whole stream, one giving a
    // few bytes at a time only a few bytes more than the decode took.
    const abic::decode_report rows =
        row_decode(*c.stream, 40, c.height, pixel_format::bilevel, true).report;
    abic::row_decoder whole_source(40, c.height, pixel_format::bilevel,
                                   pieces_of(c.stream, 1, std::size_t{1} << 20));
    std::uint8_t row[5];
    // All rows have to be read before the report is compared, since it describes the decode as far
    // as it has gone.
    for (std::int32_t y = 0; y < c.height; ++y) whole_source.read_row(row);
    const abic::decode_report pieces =
        row_decode(*c.stream, 40, c.height, pixel_format::bilevel, false).report;
    for (const abic::decode_report* other : {&rows, &whole_source.report()}) {
      EXPECT_EQ(other->bytes_consumed, r.bytes_consumed) << c.what;
      EXPECT_EQ(other->bytes_past_end, r.bytes_past_end) << c.what;
      EXPECT_EQ(other->bytes_unused, r.bytes_unused) << c.what;
      EXPECT_EQ(other->unused_all_zero, r.unused_all_zero) << c.what;
      EXPECT_EQ(other->ends_exactly, r.ends_exactly) << c.what;
    }
    EXPECT_EQ(pieces.bytes_consumed, r.bytes_consumed) << c.what;
    EXPECT_EQ(pieces.bytes_past_end, r.bytes_past_end) << c.what;
    // pieces_of hands out at most 7 bytes a call, which bounds what can be left over. The other
    // two fields are not compared because they depend on bytes the source may not have handed
    // over: in the "other data after" case the 0x40 is the ninth extra byte.
    EXPECT_LE(pieces.bytes_unused, std::min<std::int64_t>(r.bytes_unused, 7)) << c.what;
  }
}

// A page whose last rows are blank codes them into the bytes the decoder
// reads ahead: one row short uses every byte, but not the coded value.
TEST(ApiErrors, TooFewRowsAreToldFromTheCodedValue) {
  // Both bitmaps are 64 pixels wide with a stride of 8, so copying the 240 bytes of top fills rows
  // 0 to 29 of page and leaves rows 30 to 39 white.
  const test_bitmap top = make_bitmap(64, 30, 8, 1, pattern::structured, 6);
  test_bitmap page = make_bitmap(64, 40, 8, 1, pattern::white, 0);
  std::copy(top.bytes.begin(), top.bytes.end(), page.bytes.begin());
  const bytes stream = abic::encode(view_of(page));
  EXPECT_TRUE(abic::decode(stream, 64, 40, pixel_format::bilevel).report.ends_exactly);
  // Set when some height below 40 leaves no byte unused and does not run short. Byte counts look
  // perfect there, and only ends_exactly gives the wrong height away. Which height does so depends
  // on the coding, so one is enough.
  bool all_used_seen = false;
  for (std::int32_t h = 30; h < 40; ++h) {
    const abic::decode_report r = abic::decode(stream, 64, h, pixel_format::bilevel).report;
    EXPECT_FALSE(r.ends_exactly) << h;
    all_used_seen |= !r.left_bytes_unused() && !r.ran_short();
  }
  EXPECT_TRUE(all_used_seen) << "the blank rows should code into the bytes read ahead";
}

// Streams shorter than the decoder's start: every missing byte is counted.
TEST(ApiErrors, StreamsShorterThanTheStartCountTheirMissingBytes) {
  for (std::size_t n : {0u, 1u}) {
    // The parentheses matter: they make n copies of 0x3C, where braces would make a list of two
    // elements.
    const bytes stream(n, 0x3C);
    const abic::decode_result d = abic::decode(stream, 16, 3, pixel_format::bilevel);
    // The start takes 2 bytes, so at least 2 - n are missing; decoding the pixels may ask for
    // more, hence no exact number.
    EXPECT_GE(d.report.bytes_past_end, static_cast<std::int64_t>(2 - n)) << n;
    EXPECT_EQ(d.report.bytes_consumed, static_cast<std::int64_t>(n)) << n;
    EXPECT_EQ(d.report.bytes_unused, 0) << n;
    // At width 0 there are no pixels to decode, so only the start reads bytes and the count is
    // exact: 2 for the empty stream, 1 for the single byte.
    const abic::decode_result empty = abic::decode(stream, 0, 3, pixel_format::bilevel);
    EXPECT_EQ(empty.report.bytes_past_end, static_cast<std::int64_t>(2 - n)) << n;
    const row_decoded rows = row_decode(stream, 16, 3, pixel_format::bilevel, false);
    EXPECT_EQ(rows.report.bytes_past_end, d.report.bytes_past_end) << n;
    // row_decode fills its image with 0xEE first, so a row left unwritten would show up as a
    // difference here.
    EXPECT_EQ(rows.image.bytes, as_test_bitmap(d.image).bytes) << n;
  }
}

TEST(ApiBitmap, OwnsItsRowsAtTheAskedStride) {
  abic::bitmap image(9, 3, pixel_format::gray4, 4);
  // Nine gray pixels are 36 bits, so 5 bytes, rounded up to 8 by the alignment of 4.
  EXPECT_EQ(image.stride(), 8);
  EXPECT_EQ(image.size_bytes(), 24u);
  image.set_pixel(8, 2, 11);
  image.set_pixel(1, 0, 15);
  EXPECT_EQ(image.pixel(8, 2), 11);
  // Even pixels take the high half of a byte and odd ones the low half: pixel 8 is the top of byte
  // 4, pixel 1 the bottom of byte 0. Comparing whole bytes also shows that the other half is still
  // zero in a new bitmap.
  EXPECT_EQ(image.row(2)[4], 0xB0);
  EXPECT_EQ(image.data()[0], 0x0F);
  abic::bitmap page(17, 2, pixel_format::bilevel);
  EXPECT_EQ(page.stride(), 3);
  page.set_pixel(16, 1, 1);
  // Bi-level pixels fill a byte from the top bit down, so pixel 16 is bit 0x80 of byte 2, and 17
  // pixels need a stride of 3.
  EXPECT_EQ(page.row(1)[2], 0x80);
  EXPECT_EQ(page.pixel(16, 1), 1);
  EXPECT_EQ(page.pixel(15, 1), 0);
}

}  // namespace
}  // namespace abic_test
