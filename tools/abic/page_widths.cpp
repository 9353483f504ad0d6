/*
 * Builds and orders the lists of page widths to try. A table of usual widths, computed once from
 * paper sizes and resolutions, sets the priority. Lists parsed from text or made by default can be
 * passed to the ordering function, which moves the usual widths to the front and drops duplicates.
 */
#include "page_widths.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

namespace abic_tool {
namespace {

std::optional<std::int32_t> parse_width(std::string_view text) {
  std::int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // Comparing stop with end rejects trailing characters such as "12x"; a number too large for 32
  // bits sets the error.
  if (text.empty() || error != std::errc() || stop != end || value < 1) return std::nullopt;
  return value;
}

std::vector<std::int32_t> make_usual_page_widths() {
  std::vector<std::int32_t> widths = {1728, 2048, 2432, 3456, 4096, 4864};
  // Page edges in millimetres, the most common first: A4 and Letter upright,
  // A4 and Letter on their side (also the width of A3 and Tabloid upright),
  // B4 and B5 (JIS), A5.
  const double edges_mm[] = {210.0, 215.9, 297.0, 279.4, 257.0, 182.0, 148.0};
  const double dpis[] = {300, 200, 600, 150, 400, 100, 72, 96, 75, 120, 240};
  // Resolution is the outer loop, so every edge at 300 dpi comes before any at 200. A4 upright at
  // 300 dpi gives 210 * 300 / 25.4, rounded to 2480.
  for (double dpi : dpis) {
    for (double mm : edges_mm)
      widths.push_back(static_cast<std::int32_t>(std::lround(mm * dpi / 25.4)));
  }
  std::vector<std::int32_t> unique;
  std::set<std::int32_t> seen;
  for (std::int32_t w : widths) {
    // Keeps the first occurrence, and with it the highest priority.
    if (seen.insert(w).second) unique.push_back(w);
  }
  return unique;
}

}  // namespace

const std::vector<std::int32_t>& usual_page_widths() {
  static const std::vector<std::int32_t> widths = make_usual_page_widths();
  return widths;
}

std::optional<std::vector<std::int32_t>> parse_width_list(std::string_view text) {
  std::vector<std::int32_t> widths;
  while (true) {
    const std::size_t comma = text.find(',');
    // Without a comma this takes the whole rest. A trailing comma leaves an empty item, which
    // fails.
    const std::string_view item = text.substr(0, comma);
    const std::size_t dash = item.find('-');
    if (dash == std::string_view::npos) {
      const auto w = parse_width(item);
      if (!w) return std::nullopt;
      widths.push_back(*w);
    } else {
      const auto first = parse_width(item.substr(0, dash));
      const auto last = parse_width(item.substr(dash + 1));
      // Checked before expanding, so a huge range costs nothing: "1-1000000" passes and
      // "1-1000001" does not.
      if (!first || !last || *last < *first || *last - *first >= max_widths) return std::nullopt;
      // The 64-bit counter can step past a last width of 2147483647 without overflow.
      for (std::int64_t w = *first; w <= *last; ++w) widths.push_back(static_cast<std::int32_t>(w));
    }
    if (widths.size() > static_cast<std::size_t>(max_widths)) return std::nullopt;
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return widths;
}

std::vector<std::int32_t> scan_order(const std::vector<std::int32_t>& widths) {
  const std::set<std::int32_t> wanted(widths.begin(), widths.end());
  std::vector<std::int32_t> order;
  std::set<std::int32_t> taken;
  // For "1728,2000-2600" the order starts 1728, 2048, 2432, 2480, 2550.
  for (std::int32_t w : usual_page_widths()) {
    if (wanted.count(w) != 0 && taken.insert(w).second) order.push_back(w);
  }
  for (std::int32_t w : wanted) {
    if (taken.count(w) == 0) order.push_back(w);
  }
  return order;
}

std::vector<std::int32_t> default_scan_widths() {
  std::vector<std::int32_t> widths;
  for (std::int32_t w = default_widths_first; w <= default_widths_last; ++w) widths.push_back(w);
  for (std::int32_t w : usual_page_widths()) {
    // Widths inside the range are already listed; this adds those such as 7016, A4 on its side at
    // 600 dpi.
    if (w < default_widths_first || w > default_widths_last) widths.push_back(w);
  }
  return widths;
}

}  // namespace abic_tool
