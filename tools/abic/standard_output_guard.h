// Keeps standard output for image bytes alone.
//
// The C++ API prints nothing, but anything else linked in that prints on
// standard output (a library's stray message) would, in a pipe such as
// `abic decode ... - | pnmtopng`, land in the middle of the image.  So at
// start-up the real standard output is set aside on a private descriptor,
// which only image writers use, and descriptor 1 is pointed at /dev/null.
// The tool reports a short stream on standard error itself, per file.
#ifndef ABIC_TOOL_STANDARD_OUTPUT_GUARD_H
#define ABIC_TOOL_STANDARD_OUTPUT_GUARD_H

namespace abic_tool {

// Once, after argument parsing (--help still prints on standard output) and
// before any codec call.  Also makes sure descriptors 0 to 2 are open, so
// that no file the tool opens can take one of their numbers.
void guard_standard_output();

// Where image bytes for "-" go: the real standard output.
int image_output_descriptor();

}  // namespace abic_tool

#endif
