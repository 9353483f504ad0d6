// What a reader reported while still producing an image: damage that a
// decoder of the file's own format papered over (a bad fax code word, a row
// of the wrong length), which the user must hear about because the image
// may differ from the page that was scanned.
#ifndef ABIC_TOOL_READER_WARNINGS_H
#define ABIC_TOOL_READER_WARNINGS_H

#include <cstdint>
#include <string>

namespace abic_tool {

// Counted rather than listed: a damaged fax strip can report every one of
// its thousands of rows, and one line per file says enough.
struct reader_warnings {
  std::uint32_t count = 0;
  std::string first;  // the first message, as the library phrased it

  void add(const std::string& message) {
    if (count == 0) first = message;
    if (count < UINT32_MAX) ++count;
  }
  bool any() const noexcept { return count != 0; }
  // "libtiff: 13 warnings, the first: Fax4Decode: Premature EOL at line 3 ..."
  std::string summary(const char* library) const {
    return std::string(library) + ": " + std::to_string(count) +
           (count == 1 ? " warning: " : " warnings, the first: ") + first;
  }
};

}  // namespace abic_tool

#endif
