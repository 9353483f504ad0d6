/*
 * Turns a comma-separated list of widths and ranges into numbers, in the order written and with
 * repeats kept: "10-12,20" gives 10, 11, 12, 20. One bad item rejects the whole list.
 */
#include "probe/width_list.h"

#include <algorithm>
#include <cstdint>

#include "formats/whole_number.h"

namespace abic_tool {

std::optional<std::vector<std::int32_t>> parse_width_list(std::string_view text) {
  std::vector<std::int32_t> widths;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    const std::size_t dash = item.find('-');
    if (dash == std::string_view::npos) {
      const auto w = parse_dimension(item);
      if (!w) return std::nullopt;
      widths.push_back(*w);
    } else {
      const auto first = parse_dimension(item.substr(0, dash));
      const auto last = parse_dimension(item.substr(dash + 1));
      // Checking the span before expanding it keeps a huge range from filling memory.
      if (!first || !last || *last < *first || *last - *first >= max_widths) return std::nullopt;
      // A 64-bit counter can step past the largest 32-bit width without overflowing.
      for (std::int64_t w = *first; w <= *last; ++w) widths.push_back(static_cast<std::int32_t>(w));
    }
    if (widths.size() > static_cast<std::size_t>(max_widths)) return std::nullopt;
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return widths;
}

}  // namespace abic_tool
