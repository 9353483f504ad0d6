// Several streams decoded into the pages of one TIFF, in the order given:
// a document archived page by page (encode --pages all) read back as the
// document it was.
#ifndef ABIC_TOOL_TIFF_DOCUMENT_H
#define ABIC_TOOL_TIFF_DOCUMENT_H

#include <cstdint>
#include <string>
#include <vector>

#include "abic/abic.hpp"
#include "reporter.h"
#include "resolution.h"
#include "source_image.h"

namespace abic_tool {

struct document_page {
  std::string input;  // the stream's path
  std::int32_t width = 0;
  std::int32_t height = 0;
  abic::pixel_format mode = abic::pixel_format::bilevel;
  image_resolution resolution;  // not known: none recorded for the page
};

struct document_settings {
  bool strict = false;  // a stream shorter than its page fails the document
  bool force = false;   // write over a name that looks like an input
  // The sizes come from a manifest: each must reproduce its stream (end
  // where the stream does and re-encode to it), as a single decode proves.
  bool prove = false;
  read_limits limits;
};

// Whether `output_dir` (an --output-dir value) names one TIFF file rather
// than a folder: a .tif or .tiff name that is not an existing directory.
bool names_tiff_document(const std::string& output_dir);

// Decodes every page's stream and writes them as the pages of the TIFF at
// `output`, all or nothing: one page that cannot be read or decoded (or,
// with `strict`, runs short, or with `prove` is not proved) leaves no file.  A short stream
// otherwise gives its page with a warning naming it.  Returns the exit code: 0 or 1.
int decode_tiff_document(const std::vector<document_page>& pages, const std::string& output,
                         const document_settings& settings, reporter& report);

}  // namespace abic_tool

#endif
