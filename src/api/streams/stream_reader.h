#ifndef ABIC_API_STREAMS_STREAM_READER_H
#define ABIC_API_STREAMS_STREAM_READER_H

#include <array>
#include <cstdint>
#include <exception>
#include <span>
#include <vector>

#include "abic/abic.hpp"
#include "coder/bytestring.h"

namespace abic {

// Feeds a decoder's bytestring from a stream in memory or from a byte_source,
// through the bytestring's boundary hook, so the coder itself never learns
// where its bytes come from.
//
// A stream in memory is handed over in windows of at most 2^31 - 1 bytes (the
// bytestring counts in 32 bits) without copying.  A source fills one chunk at
// a time.  When neither has bytes left the hook hands out zero bytes, one per
// refill, counting each in the bytestring's bytes_past_end: the decode goes
// on exactly as the C entries' does, but the coder's own end, which prints
// the entries' once-per-process warning, is never reached.  The C++ API
// reports; it does not print.
class stream_reader {
 public:
  explicit stream_reader(std::span<const std::uint8_t> stream);
  // `source` must outlive the reader.
  explicit stream_reader(const byte_source* source);

  // The first window, before the decoder starts on it.  The hook can only be
  // attached after raster_decoder_init, which reads the first bytes straight
  // away, so those bytes must already be here: a source is asked until the
  // window holds start_bytes or the source ends.
  void prime();
  std::uint8_t* window_data() const { return window_data_; }
  std::int32_t window_length() const { return window_length_; }

  // From now on `in` (started over the first window) refills through this
  // reader.  Call again after the reader or the bytestring has been copied.
  void attach(bytestring* in);

  // Bytes of the stream taken by `in` so far, not counting zeros past the end.
  std::int64_t consumed(const bytestring& in) const;

  // The stream's bytes after the consumed ones that the reader holds: for a
  // stream in memory all of them; for a source those fetched into the chunk
  // (the source is never asked for more than the decode needs).  Looks at
  // each such byte: call it once the decode is done, not per line.
  struct unused_bytes {
    std::int64_t count = 0;
    bool all_zero = true;
  };
  unused_bytes unused(const bytestring& in) const;

  // Rethrows what a source threw or did wrong inside the hook, where nothing
  // may be thrown through the coder.  Call after each decoded line.
  void throw_if_failed() const;
  bool is_memory() const { return source_ == nullptr; }

  // From now on the stream's end hands out zero bytes from a block of the
  // reader's own, without the past-the-end count and warning, and sets
  // ran_out(): for the stream-end probe, to which the moment the reader
  // first needs a byte past the end is the answer sought, not a fault.
  void end_quietly() { quiet_end_ = true; }
  bool ran_out() const { return ran_out_; }
  // The flag behind ran_out(), for a line decoder that looks at it after
  // every decision.
  const bool* ran_out_flag() const { return &ran_out_; }
  // Forgets that the reader ran out, after the decoder's record has been put
  // back to a copy taken earlier.  A stream in memory of one window only:
  // its reader keeps no other state that the end has moved.
  void clear_ran_out();

  // The decoder start takes 12 code bits: one whole byte and part of the next.
  static constexpr std::int32_t start_bytes = 2;

 private:
  static bool refill(bytestring* in);
  bool next_window(bytestring* in);
  bool at_end(bytestring* in);
  void pad_start();
  void fill_chunk(std::int32_t at_least);

  std::span<const std::uint8_t> memory_;
  const byte_source* source_ = nullptr;
  std::vector<std::uint8_t> chunk_;
  std::uint8_t* window_data_ = nullptr;
  std::int32_t window_length_ = 0;
  std::int64_t fetched_ = 0;  // stream bytes handed to the bytestring so far
  bool source_ended_ = false;
  bool quiet_end_ = false;
  bool ran_out_ = false;
  std::exception_ptr failure_;
  // A stream in memory shorter than the start, copied and padded.
  std::array<std::uint8_t, 2> start_window_{};
  std::int32_t start_padding_ = 0;  // zeros after the stream in the first window
};

}  // namespace abic

#endif
