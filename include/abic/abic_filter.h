/*
 * abic: the file-filter entries, through which a host imaging kernel loads
 * and saves ABIC files.
 *
 * An ABIC file is the bare stream, from its first byte to its end: no header,
 * no size, no mode.  The kernel's description of the bitmap (its
 * `bitmap_info`: width, height, bits per pixel, bytes per line) supplies
 * them, so a file can only be loaded with the width, height and bits per
 * pixel it was saved with.  The kernel marks ABIC files with its format codes
 * 185 and 186, which the filter treats alike.
 *
 * The request records are the kernel's own; the filter reads and writes them
 * through the kernel's layouts and calls back into the kernel's file, memory,
 * palette and row operations.  Both entries run wholly on the calling thread
 * and keep nothing between calls: every file they open is closed, every block
 * they obtain is released and every row delivery they begin is ended before
 * they return, on every path.
 */
#ifndef ABIC_ABIC_FILTER_H
#define ABIC_ABIC_FILTER_H

#include <stdint.h>

#include "abic/abic_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Results of the filter entries, in the kernel's numbering.  Values are
 * pinned: they are part of the ABI.  Besides these, an entry passes back
 * unchanged the failure result of a kernel function it calls (the palette
 * set-up, the row callback, the row functions of a save) and of a codec entry
 * (ABIC_RESULT_INVALID_ARGUMENT -101 and ABIC_RESULT_CAPACITY_EXCEEDED -102
 * of abic/abic.h); -103 below stays clear of those.
 */
enum abic_filter_result {
  /* The file was loaded and every row delivered, or the stream was written in
   * full. */
  ABIC_FILTER_OK = 1,
  /* Memory could not be obtained: the kernel's allocator, the heap, or a
   * codec entry's global memory. */
  ABIC_FILTER_NO_MEMORY = -1,
  /* The file position could not be set, or the kernel reported a negative
   * file length (its seek to the end failed). */
  ABIC_FILTER_SEEK_FAILED = -4,
  /* Save: fewer bytes were written than the stream's length. */
  ABIC_FILTER_SHORT_WRITE = -5,
  /* Load: fewer bytes were read than the file's length. */
  ABIC_FILTER_SHORT_READ = -7,
  /* Load: the request names no file. */
  ABIC_FILTER_NO_FILE_NAME = -8,
  /* Load: the file's format code is neither 185 nor 186; nothing is opened. */
  ABIC_FILTER_UNKNOWN_FORMAT = -9,
  /* Load: the file could not be opened for reading. */
  ABIC_FILTER_OPEN_FOR_READING_FAILED = -10,
  /* Save: the file could not be opened or created for writing. */
  ABIC_FILTER_OPEN_FOR_WRITING_FAILED = -14,
  /* The bits per pixel are neither 1 nor 4 (the load's bitmap_info, the
   * save's request).  Refused before anything is opened or allocated. */
  ABIC_FILTER_UNSUPPORTED_BITS_PER_PIXEL = -27,
  /* The kernel's description of the rows does not fit the bitmap the codec
   * reads or writes, so rows would be copied out of bounds.  Load: the
   * bitmap_info's bytes_per_line is not the stride of the decoded bitmap
   * (row_stride(width, 4) at 1 bit per pixel, row_stride(4 x width, 4) at 4),
   * or its width is negative; refused before the file is opened.  Save: the
   * row_info that begin_rows gives has another height than the bitmap, a
   * bytes_per_line other than that stride of its width, a negative width or
   * height, or rows that do not fit in 2^31 - 1 bytes; refused right after
   * begin_rows, which is ended, before the file is opened. */
  ABIC_FILTER_GEOMETRY_MISMATCH = -103
};

/* The kernel's request records (laid out by the kernel; opaque here). */
struct load_request;
struct save_request;

/*
 * Loads an ABIC file for the kernel.
 *
 * request  the kernel's load request: the file's name and its file_info
 *          (format code 185 or 186), the bitmap_info describing the image
 *          (width, height, bits_per_pixel 1 or 4, bytes_per_line), the row
 *          callback and its data.  Not null.
 *
 * Sets the bitmap's palette (1 bit: colour_count 2, value 0 white, value 1
 * black; 4 bits: colour_count 16, the kernel's 16 levels), reads the whole
 * file, decodes it and hands each row, top row first, to the row callback in
 * one row buffer; stops early when the callback returns anything but 1.
 *
 * Returns ABIC_FILTER_OK when every row was delivered, an abic_filter_result
 * failure code, or the failing result of the palette call, the row callback
 * or Vx_DecodeABIC.  The palette stays set once it has been set.
 */
ABIC_API int32_t ABIC_CALL fltLoad(struct load_request* request);

/*
 * Saves a bitmap of the kernel's as an ABIC file.
 *
 * request  the kernel's save request: the file's name, the bitmap_info of the
 *          bitmap (its height and row_order are read), the bits per pixel of
 *          the file (1 or 4), the three row parameters and the row functions
 *          begin_rows, get_row and end_rows.  Not null.  Its row_param_1
 *          receives what begin_rows leaves in it.
 *
 * Collects every row through get_row (bottom row first when row_order is 4),
 * inverts 1-bit rows when the row state asks for it, encodes them with
 * Vx_EncodeABIC and writes the stream with one write at the file's first
 * byte.  Nothing is written unless the encode succeeded.  The file is opened
 * without truncation: bytes of a longer old file stay after the stream, and a
 * later load ignores them.
 *
 * Returns ABIC_FILTER_OK when the stream was written in full, an
 * abic_filter_result failure code, or the failing result of begin_rows,
 * get_row or Vx_EncodeABIC (-102 when the image codes larger than its raw
 * size, as noise can, and always for an image of width or height 0).
 */
ABIC_API int32_t ABIC_CALL fltSave(struct save_request* request);

#ifdef __cplusplus
}
#endif

#endif /* ABIC_ABIC_FILTER_H */
