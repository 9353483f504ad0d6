/*
 * abic: the codec entries.
 *
 * An ABIC stream carries no header, no length and no end marker: the width,
 * the height and the mode travel beside it, and the caller passes them to
 * both entries.  Two modes:
 *
 *   bilevel != 0   1 bit per pixel.  Pixel x of a row is bit 7 - (x % 8) of
 *                  byte x / 8; a set bit is value 1 (black, by convention).
 *   bilevel == 0   4 bits per pixel, 16 gray values, the even pixel in the
 *                  high nibble of each byte.
 *
 * Rows lie row_stride bytes apart, row 0 first, where
 *   row_stride = align * ceil(bits_per_row / (8 * align))
 * with bits_per_row = width (bi-level) or 4 * width (grayscale).  Bits after
 * the last pixel of a row take no part in coding.
 *
 * Memory handed over by the entries is Windows global memory.  Release it
 * with GlobalUnlock(GlobalHandle(p)) and then GlobalFree(GlobalHandle(p)): on
 * Windows with the system's calls, elsewhere with the library's own
 * (abic/abic_global_memory.h, included below).
 *
 * Every entry uses the C calling convention (__cdecl on 32-bit Windows,
 * ABIC_CALL in abic/abic_export.h): the caller removes the arguments, and
 * abic.dll exports each entry under its plain name (Vx_DecodeABIC,
 * Vx_EncodeABIC), ready for GetProcAddress.  Link against the DLL's import
 * library, or define ABIC_STATIC when linking the static library.
 *
 * Every entry runs wholly on the caller's thread and keeps no state between
 * calls, so calls on different threads do not interfere.  The one thing
 * shared is a process-wide flag that prints the short-stream warning
 * ("bytestring_get: buffer exhausted, assuming 0") on standard output once
 * per process.
 */
#ifndef ABIC_ABIC_H
#define ABIC_ABIC_H

#include <stdint.h>

#include "abic/abic_export.h"
#include "abic/abic_global_memory.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results of the codec entries.  Values are pinned: they are part of the ABI. */
enum abic_result {
  /* The call succeeded. */
  ABIC_RESULT_OK = 1,
  /* Global or heap memory could not be obtained. */
  ABIC_RESULT_NO_MEMORY = -1,
  /* An argument lies outside the data model: align below 1, a negative width,
   * height or stream size, a null pointer where an address is required, or
   * an image whose block size does not fit in 32 bits.  Refused before
   * anything is allocated. */
  ABIC_RESULT_INVALID_ARGUMENT = -101,
  /* Encoding only: the stream outgrew its capacity, the raw size of the coded
   * raster (noise can code larger than the raw image, and every stream needs
   * at least 2 bytes).  "Buffer full!" is written to standard error. */
  ABIC_RESULT_CAPACITY_EXCEEDED = -102
};

/*
 * Decodes `stream_size` bytes at `stream` into a bitmap of `width` x `height`
 * pixels laid out with `align`.
 *
 * stream       the ABIC stream; may be null when stream_size is 0.  Only the
 *              bytes the decisions need are read.  A short or damaged stream
 *              is no error: past its end the stream reads as zero bytes (with
 *              the one-time warning), and the bitmap has wrong pixels.
 * stream_size  bytes at `stream`, 0 or more.
 * bitmap       receives the bitmap's address on success, null otherwise.
 *              Must not be null.
 * align        row alignment in bytes, 1 or more.
 * width,height pixels per row and rows, 0 or more.
 * bilevel      nonzero: 1 bit per pixel; zero: 4-bit grayscale.
 *
 * Returns ABIC_RESULT_OK with *bitmap holding height * row_stride bytes of
 * global memory, owned by the caller.  The bi-level bitmap's row padding is
 * 0; in a 4-bit bitmap the bytes after a row's last pixel byte are 0 too.  An
 * image of width or height 0 gives an empty (zero-byte) block, which the
 * caller releases like any other.
 * Returns ABIC_RESULT_NO_MEMORY or ABIC_RESULT_INVALID_ARGUMENT with *bitmap
 * null and nothing left allocated.
 */
ABIC_API int32_t ABIC_CALL Vx_DecodeABIC(const uint8_t* stream, int32_t stream_size,
                                         uint8_t** bitmap, int32_t align, int32_t width,
                                         int32_t height, int32_t bilevel);

/*
 * Encodes a bitmap of `width` x `height` pixels laid out with `align`.
 *
 * bitmap       the image, read only; may be null when the image is empty.
 * align        row alignment in bytes, 1 or more.
 * width,height pixels per row and rows, 0 or more.
 * stream       receives the stream block's address on success, null
 *              otherwise.  Must not be null.
 * stream_size  receives the capacity (row_stride(width, align) x lines, where
 *              lines is height, or 4 x height for grayscale) once the
 *              arguments are accepted, and the stream's length in bytes on
 *              success.  Must not be null; its value on entry is ignored.
 * bilevel      nonzero: 1 bit per pixel; zero: 4-bit grayscale.
 *
 * Returns ABIC_RESULT_OK with *stream holding a block of the full capacity,
 * owned by the caller, whose first *stream_size bytes are the stream.
 * Returns ABIC_RESULT_NO_MEMORY, or ABIC_RESULT_CAPACITY_EXCEEDED when the
 * stream does not fit (an empty image, whose capacity is 0, always gets this
 * result), with *stream null, *stream_size the capacity, nothing allocated.
 * Returns ABIC_RESULT_INVALID_ARGUMENT with *stream null and *stream_size 0,
 * also when only one of the two pointers was given (that one is still set).
 * The incomplete stream of a failed run is never handed over.
 */
ABIC_API int32_t ABIC_CALL Vx_EncodeABIC(const uint8_t* bitmap, int32_t align, int32_t width,
                                         int32_t height, uint8_t** stream, int32_t* stream_size,
                                         int32_t bilevel);

#ifdef __cplusplus
}
#endif

#endif /* ABIC_ABIC_H */
