#ifndef ABIC_API_STREAMS_STREAM_WRITER_H
#define ABIC_API_STREAMS_STREAM_WRITER_H

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "abic/abic.hpp"
#include "coder/bytestring.h"

namespace abic {

// Takes the bytes an encoder's bytestring writes, through its boundary hook,
// so that the stream has no capacity: the hook either grows a vector that
// becomes the result, or hands a full chunk to a sink and starts the chunk
// afresh.  Bytes the coder has written are final (a carry never reaches back
// into them), so a drained chunk can go out at once.
class stream_writer {
 public:
  // Grows `stream`, which receives exactly the stream at finish().
  explicit stream_writer(std::vector<std::uint8_t>* stream);
  // Sends chunks of up to chunk_bytes to `sink`, which must outlive the writer.
  explicit stream_writer(const byte_sink* sink);
  stream_writer(const stream_writer&) = delete;
  stream_writer& operator=(const stream_writer&) = delete;

  // The window a writer starts over (raster_encoder_init), then the hook.
  std::uint8_t* window_data() { return buffer().data() + base_; }
  std::int32_t window_size() const;
  void attach(bytestring* out);

  // Hands over what `out` holds after the encoder's flush.
  void finish(bytestring* out);

  std::int64_t bytes_written(const bytestring& out) const {
    return delivered_ + static_cast<std::int64_t>(base_) + out.length;
  }

  // Rethrows what the sink refused or threw inside the hook, where nothing
  // may be thrown through the coder.  Call after each coded line.
  void throw_if_failed() const;

  static constexpr std::size_t chunk_bytes = std::size_t{64} * 1024;

 private:
  static bool drain(bytestring* out);
  void make_room(bytestring* out);
  void deliver(const std::uint8_t* data, std::size_t size);
  std::vector<std::uint8_t>& buffer() { return stream_ != nullptr ? *stream_ : chunk_; }

  std::vector<std::uint8_t>* stream_ = nullptr;
  const byte_sink* sink_ = nullptr;
  std::vector<std::uint8_t> chunk_;
  std::size_t base_ = 0;        // vector: bytes of the stream before the window
  std::int64_t delivered_ = 0;  // sink: bytes handed to it
  std::exception_ptr failure_;
};

}  // namespace abic

#endif
