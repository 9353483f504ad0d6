// The widths `abic probe` tries: the usual widths of faxed and scanned
// pages first, then whole ranges.
#ifndef ABIC_TOOL_PAGE_WIDTHS_H
#define ABIC_TOOL_PAGE_WIDTHS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace abic_tool {

// The default range: pages from A5 at 72 dpi (420 pels) to Letter at 600
// dpi (5100), with a little room either side.
inline constexpr std::int32_t default_widths_first = 400;
inline constexpr std::int32_t default_widths_last = 5200;

// Fax widths (1728, 2048, 2432 and their fine-resolution doubles) and A5, B5,
// A4, Letter, B4 and A3 pages, upright and A4 and Letter on their side, at
// 72 to 600 dpi, most common first.
const std::vector<std::int32_t>& usual_page_widths();

// A width list: "A-B" ranges and single widths, separated by commas, as
// "1728,2000-2600".  Nothing (nullopt) when the text is not one, a range
// runs backwards, or the list holds more than max_widths widths.
inline constexpr std::int32_t max_widths = 1000000;
std::optional<std::vector<std::int32_t>> parse_width_list(std::string_view text);

// The order a scan tries `widths` in: the usual page widths among them
// first, most common first, then the others in increasing order; each once.
std::vector<std::int32_t> scan_order(const std::vector<std::int32_t>& widths);

// The default scan: every width of the default range, and the usual page
// widths outside it.
std::vector<std::int32_t> default_scan_widths();

}  // namespace abic_tool

#endif
