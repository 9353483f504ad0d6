// libtiff's errors and warnings, kept per handle.
//
// Errors go to a handler of one handle alone rather than to libtiff's
// process-wide one, so that files converted on different threads keep
// their messages apart; warnings (unknown tags and the like) are dropped.
#ifndef ABIC_TOOL_TIFF_MESSAGES_H
#define ABIC_TOOL_TIFF_MESSAGES_H

#include <tiffio.h>

#include <string>

namespace abic_tool {

// The name libtiff is given for every handle; messages lose it.
inline constexpr const char* tiff_handle_name = "abic";

// Makes a handle opened with `options` keep its first error in
// `first_error`, which must outlive the handle.
void keep_tiff_messages(TIFFOpenOptions* options, std::string* first_error);

}  // namespace abic_tool

#endif
