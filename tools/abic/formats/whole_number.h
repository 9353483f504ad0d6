// Whole numbers as the command line, the size manifest and the tool's
// lists write them.
#ifndef ABIC_TOOL_FORMATS_WHOLE_NUMBER_H
#define ABIC_TOOL_FORMATS_WHOLE_NUMBER_H

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace abic_tool {

// The whole of `text` is a number from `min` to `max`, in decimal digits
// only: no sign, no space, nothing after it ("+3", "-0", "12px" and "" are
// no numbers here).
inline std::optional<std::int64_t> parse_whole_number(std::string_view text, std::int64_t min,
                                                      std::int64_t max) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || value < min || value > max) return std::nullopt;
  return value;
}

// A width, height or other count of pels or lines: 1 to 2^31 - 1.
inline std::optional<std::int32_t> parse_dimension(std::string_view text) {
  const auto value = parse_whole_number(text, 1, INT32_MAX);
  if (!value) return std::nullopt;
  return static_cast<std::int32_t>(*value);
}

}  // namespace abic_tool

#endif
