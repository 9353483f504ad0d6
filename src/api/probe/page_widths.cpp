/*
 * Builds lists of candidate page widths in pels. One ranked table, made on first use, serves both
 * other functions: scan_order takes its ranking from it, and default_scan_widths takes the widths
 * that a contiguous range leaves out.
 */
#include "api/probe/page_widths.h"

#include "abic/abic_probe.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace abic {
namespace {

std::vector<std::int32_t> make_usual_page_widths() {
  std::vector<std::int32_t> widths = {1728, 2048, 2432, 3456, 4096, 4864};
  // Page edges in millimetres, the most common first: A4 and Letter upright,
  // A4 and Letter on their side (also the width of A3 and Tabloid upright),
  // B4 and B5 (JIS), A5.
  const double edges_mm[] = {210.0, 215.9, 297.0, 279.4, 257.0, 182.0, 148.0};
  const double dpis[] = {300, 200, 600, 150, 400, 100, 72, 96, 75, 120, 240};
  // Resolution is the outer loop, so every edge at 300 dpi ranks before any edge at 200. For
  // example, 210 mm at 300 dpi is 2480.3, rounded to 2480.
  for (double dpi : dpis) {
    for (double mm : edges_mm)
      widths.push_back(static_cast<std::int32_t>(std::lround(mm * dpi / 25.4)));
  }
  // Keeps the first, best-ranked place of a repeated width; sorting to remove repeats would lose
  // the ranking.
  std::vector<std::int32_t> unique;
  std::set<std::int32_t> seen;
  for (std::int32_t w : widths) {
    if (seen.insert(w).second) unique.push_back(w);
  }
  return unique;
}

}  // namespace

const std::vector<std::int32_t>& usual_page_widths() {
  static const std::vector<std::int32_t> widths = make_usual_page_widths();
  return widths;
}

std::vector<std::int32_t> scan_order(const std::vector<std::int32_t>& widths) {
  const std::set<std::int32_t> wanted(widths.begin(), widths.end());
  std::vector<std::int32_t> order;
  std::set<std::int32_t> taken;
  for (std::int32_t w : usual_page_widths()) {
    if (wanted.count(w) != 0 && taken.insert(w).second) order.push_back(w);
  }
  // The set iterates in ascending order, which sorts the remainder: {2000, 1728, 1999, 2000} gives
  // 1728, 1999, 2000.
  for (std::int32_t w : wanted) {
    if (taken.count(w) == 0) order.push_back(w);
  }
  return order;
}

std::vector<std::int32_t> default_scan_widths() {
  std::vector<std::int32_t> widths;
  constexpr std::int32_t first = size_search_options::default_first_width;
  constexpr std::int32_t last = size_search_options::default_last_width;
  for (std::int32_t w = first; w <= last; ++w) widths.push_back(w);
  for (std::int32_t w : usual_page_widths()) {
    // Widths inside the range are already listed, so none appears twice.
    if (w < first || w > last) widths.push_back(w);
  }
  return widths;
}

}  // namespace abic
