// `abic probe --widths LIST`: the widths to try, as ranges and single widths.
#ifndef ABIC_TOOL_WIDTH_LIST_H
#define ABIC_TOOL_WIDTH_LIST_H

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace abic_tool {

// A width list: "A-B" ranges and single widths, separated by commas, as
// "1728,2000-2600".  Nothing (nullopt) when the text is not one, a range
// runs backwards, or the list holds more than max_widths widths.
inline constexpr std::int32_t max_widths = 1000000;
std::optional<std::vector<std::int32_t>> parse_width_list(std::string_view text);

}  // namespace abic_tool

#endif
