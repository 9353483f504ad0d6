// The size manifest: the width, height and mode of each stream, kept beside
// the streams, since a stream records none of them.
//
// A UTF-8 text file, one stream per line, fields separated by one TAB:
//   name<TAB>width<TAB>height<TAB>mode
// mode is "bilevel" or "gray"; name is the stream file's path, a relative
// one being relative to the manifest's folder.  Empty lines and lines that
// start with '#' are ignored, and so are fields after mode (a later field
// may carry the resolution as "dpi=XxY").  A later line for the same name
// overrides an earlier one, so appending a run re-states sizes.  A name
// holding a TAB or a line break cannot be written.  Other programs (the
// Python package, batch scripts) read and write the same format: keep it.
#ifndef ABIC_TOOL_SIZE_MANIFEST_H
#define ABIC_TOOL_SIZE_MANIFEST_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "abic/abic.hpp"
#include "resolution.h"
#include "status.h"

namespace abic_tool {

struct manifest_entry {
  std::string name;  // as written in the manifest
  std::int32_t width = 0;
  std::int32_t height = 0;
  abic::pixel_format format = abic::pixel_format::bilevel;
  // The input's resolution, written as a further field "dpi=XxY" when
  // known, and read back from one.
  image_resolution resolution;
};

class size_manifest {
 public:
  // Reads the manifest at `path`; a failure names the file and the line.
  static status read(const std::string& path, size_manifest& manifest);

  // The entry of the stream at `stream_path` (as the command line names
  // it), matched by the file it resolves to.
  std::optional<manifest_entry> find(const std::string& stream_path) const;

  std::size_t size() const { return entries_.size(); }

 private:
  std::map<std::string, manifest_entry> entries_;  // by resolved path
};

// Why `name` cannot be a manifest's name field, or "" when it can.
std::string manifest_name_problem(const std::string& name);

// The name field for the stream at `stream_path` in a manifest at
// `manifest_path`: relative to the manifest's folder.
std::string manifest_name_for(const std::string& stream_path, const std::string& manifest_path);

// Why a manifest cannot be written at `path` (its folder is missing or no
// folder), or "" when it can be tried.
std::string manifest_folder_problem(const std::string& path);

// Appends `entries` to the manifest at `path` (creating it), as one atomic
// replacement: the old lines, then the new ones in the order given.
// Readers see the old file or the new one, never a part; runs appending to
// one manifest at once take turns (a lock on its folder), losing no line.
status append_manifest(const std::string& path, const std::vector<manifest_entry>& entries);

}  // namespace abic_tool

#endif
