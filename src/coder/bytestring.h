#ifndef ABIC_CODER_BYTESTRING_H
#define ABIC_CODER_BYTESTRING_H

#include <cstdint>

namespace abic {

struct bytestring;

// Called when a reader has handed out its last byte, or when a writer has a
// byte to store and its buffer is full.  A streaming caller uses it to refill
// the reader (new data, length, pos) or to drain or grow the writer (new data,
// size, length), and returns true when it made room or supplied bytes.
// Returning false lets the plain behaviour happen: zero bytes past the end of
// a reader, "Buffer full!" for a writer.
using bytestring_boundary = bool (*)(bytestring* bs);

// A view of a caller-owned byte buffer: the decoder's reader or the encoder's
// writer.  It never allocates.  All comparisons between the four counters are
// signed, as the stream layer defines them.
struct bytestring {
  std::uint8_t* data;
  std::int32_t size;    // capacity in bytes; only the writer checks it
  std::int32_t length;  // reader: bytes in the stream; writer: bytes written
  std::int32_t pos;     // reader: index of the next byte; a writer leaves it 0

  // Extensions for streaming and diagnostics; zero for a plain buffer.
  bytestring_boundary at_boundary;
  void* boundary_context;
  std::int64_t bytes_past_end;  // reader: zero bytes supplied past the end
  bool overflowed;              // writer: a byte fell due with the buffer full
};

// Sets the four counters (pos to 0) and clears the extensions.
void bytestring_init(bytestring* bs, std::uint8_t* data, std::int32_t size, std::int32_t length);

// Out-of-line ends of the two hot operations below.
std::uint8_t bytestring_get_past_end(bytestring* bs);
void bytestring_put_when_full(bytestring* bs, std::uint8_t byte);

// The reader's next byte; past the end 0, with a warning printed once per
// process ("bytestring_get: buffer exhausted, assuming 0").
inline std::uint8_t bytestring_get(bytestring* bs) {
  if (bs->pos < bs->length) return bs->data[bs->pos++];
  return bytestring_get_past_end(bs);
}

// Appends one byte; when the buffer is full, writes nothing past it, says
// "Buffer full!" on standard error once for this writer and marks it
// overflowed: the stream is then incomplete and must not be used.
inline void bytestring_put(bytestring* bs, std::uint8_t byte) {
  if (bs->length < bs->size) {
    bs->data[bs->length++] = byte;
    return;
  }
  bytestring_put_when_full(bs, byte);
}

// True once any reader in this process has run past its end.
bool bytestring_exhausted_warned();

}  // namespace abic

#endif
