// libtiff's errors and warnings, kept per handle.
//
// Errors go to a handler of one handle alone rather than to libtiff's
// process-wide one, so that files converted on different threads keep
// their messages apart.  A writer keeps only its first error; a reader
// counts every error and warning as well (reader_warnings.h).
#ifndef ABIC_TOOL_TIFF_MESSAGES_H
#define ABIC_TOOL_TIFF_MESSAGES_H

#include <tiffio.h>

#include <string>

#include "reader_warnings.h"

namespace abic_tool {

// The name libtiff is given for every handle; messages lose it.
inline constexpr const char* tiff_handle_name = "abic";

// Makes a handle opened with `options` keep its first error in
// `first_error`, which must outlive the handle.
void keep_tiff_messages(TIFFOpenOptions* options, std::string* first_error);

// For reading: also counts every error and warning in `warnings`, named
// after the libtiff function that reports it ("Fax4Decode: Premature EOL
// at line 3 of strip 8 ...").  A fax decoder that meets a bad code word
// reports an error, pads the row and goes on, so an error is damage even
// when the call succeeds.  The record must outlive the handle.
struct tiff_read_messages {
  std::string first_error;
  reader_warnings warnings;
};
void keep_tiff_messages(TIFFOpenOptions* options, tiff_read_messages* messages);

}  // namespace abic_tool

#endif
