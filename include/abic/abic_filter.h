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
 * Both entries run wholly on the calling thread and keep nothing between
 * calls: every file they open is closed, every block they obtain is released
 * and every row delivery they begin is ended before they return, on every
 * path.
 *
 * The host's records.  Each entry takes one request record of the kernel's
 * and reaches the kernel's other records through it.  The library touches
 * only the fields below, at these byte offsets, so a record need be no
 * larger than its last field.  P is the size of a pointer: 4 on the kernel's
 * own 32-bit targets, where these are the kernel's offsets; 8 on 64-bit
 * targets, where the same fields follow in the same order with the same
 * gaps.  The requests are packed; every field that is no pointer is 32 bits
 * wide, but the row state's one byte.
 *
 *   load_request  file_name 0, bitmap_info P, row_callback 2P+4,
 *                 callback_data 3P+4, file_info 3P+76; 4P+76 bytes in all
 *   save_request  file_name 0, bitmap_info P, bits_per_pixel 2P,
 *                 row_param_1 2P+8, row_param_2 2P+12, row_param_3 2P+16,
 *                 begin_rows 2P+1686, end_rows 3P+1686, get_row 4P+1686;
 *                 5P+1686 bytes in all
 *   bitmap_info   width 12, height 16, bits_per_pixel 20, bytes_per_line 24,
 *                 colour_count 40, row_order 48; 52 bytes
 *   file_info     format_code 4; 8 bytes
 *   row_state     (handed out by begin_rows) the unsigned byte at 10; 11 bytes
 *
 * Of these the library writes only the load's colour_count and the save's
 * row_param_1; a save also inverts 1-bit rows in place in the row buffer that
 * begin_rows handed out.  Other fields of the kernel's records, the image
 * offsets among them, are never read.
 *
 * The kernel's operations.  The library carries every operation of the
 * kernel that the filter calls itself, on Windows as elsewhere: abic.dll
 * and libabic.so import no kernel, and a host's code runs only in the four
 * functions it hands over (below).  These operations are called inside the
 * library only, with C linkage and the C calling convention, and none of
 * them is exported:
 *
 *   kernel_open_file, kernel_seek_file, kernel_read_file, kernel_write_file,
 *   kernel_close_file: the C runtime's files, with its own flag and
 *     permission values (_open and its family in binary mode on Windows,
 *     the POSIX calls meaning the same elsewhere).  The save opens with
 *     0x102, read and write, the file created when missing and not
 *     truncated; a write that moves its whole count ends a regular file
 *     where it ended (a pipe or a device has no end to cut), so the saved
 *     file holds exactly the stream even where a longer file was, and a
 *     save that fails before its write leaves an old file as it was.
 *   kernel_alloc, kernel_free: the C heap.
 *   kernel_set_palette, kernel_fill_palette: the palette is kept by the
 *     library, in a table of its own keyed by the bitmap_info's address;
 *     nothing of it is written into the host's records.  A host reads the
 *     load's palette from colour_count, since it depends on the bits per
 *     pixel alone: 2 means value 0 white (255, 255, 255) and value 1 black
 *     (0, 0, 0); 16 means 16 gray levels, value v with 17 x v in red, green
 *     and blue, 0 black and 15 white.  No entry hands the stored entries
 *     out.
 *
 * The host's functions: row_callback of a load, begin_rows, get_row and
 * end_rows of a save.  The library calls them within the entry's call, on
 * its thread, with the C calling convention (__cdecl on 32-bit Windows: the
 * caller pops the arguments), the same as the entries'.  Their arguments and
 * results are stated at fltLoad and fltSave.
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
   * height, or rows, or a coded raster (row_stride(width, 4) x height, x 4
   * for gray), that do not fit in 2^31 - 1 bytes; refused right after
   * begin_rows, which is ended, before any row is asked for or the file is
   * opened. */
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
 * Reads the bitmap_info's width, height, bits_per_pixel and bytes_per_line
 * once, checks them and goes on with those values, whatever the kernel's
 * functions do to the record meanwhile.  Sets the bitmap's palette
 * (colour_count 2: value 0 white, value 1 black; colour_count 16: 16 gray
 * levels, 0 black), reads the whole file, decodes it and hands each row, top
 * row first, to the row callback in one row buffer of bytes_per_line bytes;
 * stops early when the callback returns anything but 1.
 *
 * The row callback, called once per row:
 *   int32_t row_callback(void* file_info, void* bitmap_info, uint8_t* row,
 *                        int32_t flags, int32_t row_index, int32_t row_count,
 *                        uint32_t callback_data);
 * file_info and bitmap_info are the request's; row holds the row, valid
 * until the callback returns; flags is 3, plus 4 for row 0, plus 8 for the
 * last row; row_index counts from 0, the stream's first line; row_count is 1;
 * callback_data is the request's.  It returns 1 to go on; anything else ends
 * the load with that result.
 *
 * Returns ABIC_FILTER_OK when every row was delivered, an abic_filter_result
 * failure code, or the failing result of the palette call, the row callback
 * or Vx_DecodeABIC.  colour_count stays set once it has been set.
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
 * inverts 1-bit rows when the row state's byte is below 127, encodes them
 * with Vx_EncodeABIC and writes the stream with one write at the file's first
 * byte, which ends the file there: the file is exactly the stream, also where
 * a longer file was.  Nothing is written unless the encode succeeded, and a
 * save that fails before its write leaves an old file as it was.
 *
 * The row functions:
 *   int32_t begin_rows(void* bitmap_info, void** row_info,
 *                      int32_t bits_per_pixel, int32_t* row_param_1,
 *                      uint8_t** row_buffer, int32_t row_count,
 *                      int32_t row_param_2, int32_t row_param_3,
 *                      void** row_state);
 *     called once, with row_count 1; fills in *row_info (a bitmap_info of
 *     the rows: width, height, bytes_per_line), *row_buffer (bytes_per_line
 *     bytes) and *row_state, and may change *row_param_1, which the save
 *     stores back into the request.  Returns 1 or more when ready; less than
 *     1 ends the save with that result (end_rows is still called).
 *   int32_t get_row(void* bitmap_info, void* row_info, uint8_t* row_buffer,
 *                   int32_t row_index, int32_t row_count, int32_t row_param_1,
 *                   int32_t row_param_2, int32_t row_param_3,
 *                   void* row_state);
 *     puts row row_index of the bitmap, at the file's bits per pixel, into
 *     row_buffer; returns 1, anything else ends the save with that result.
 *   void end_rows(void* bitmap_info, void** row_info, int32_t* row_param_1,
 *                 uint8_t** row_buffer, void** row_state);
 *     releases what begin_rows handed out; called exactly once after
 *     begin_rows, on every path, before the stream is written.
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
