/*
 * Splits the text at commas and expands each item into widths in the order written, keeping
 * duplicates; one bad item rejects the whole list.
 */
#include "width_list.h"

#include <algorithm>
#include <charconv>

namespace abic_tool {
namespace {

std::optional<std::int32_t> parse_width(std::string_view text) {
  std::int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // Requiring stop == end refuses trailing characters, as in "12a".
  if (text.empty() || error != std::errc() || stop != end || value < 1) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::vector<std::int32_t>> parse_width_list(std::string_view text) {
  std::vector<std::int32_t> widths;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    const std::size_t dash = item.find('-');
    if (dash == std::string_view::npos) {
      const auto w = parse_width(item);
      if (!w) return std::nullopt;
      widths.push_back(*w);
    } else {
      const auto first = parse_width(item.substr(0, dash));
      const auto last = parse_width(item.substr(dash + 1));
      // Checked before expanding: "1-2000000" differs by 1999999 and is refused without storing a
      // width.
      if (!first || !last || *last < *first || *last - *first >= max_widths) return std::nullopt;
      // The 64-bit counter can step past a last width of INT32_MAX without overflowing.
      for (std::int64_t w = *first; w <= *last; ++w) widths.push_back(static_cast<std::int32_t>(w));
    }
    if (widths.size() > static_cast<std::size_t>(max_widths)) return std::nullopt;
    if (comma == std::string_view::npos) break;
    // After a trailing comma the text is empty, so the next pass refuses it.
    text.remove_prefix(comma + 1);
  }
  return widths;
}

}  // namespace abic_tool
