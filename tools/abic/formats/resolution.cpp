/*
 * Parses resolutions such as "300" or "300x600" and rounds measured ones to whole dots per inch,
 * with 0 standing for a value that cannot be used.
 */
#include "formats/resolution.h"

#include <cmath>

#include "formats/whole_number.h"

namespace abic_tool {
namespace {

std::optional<std::uint32_t> parse_dpi(std::string_view text) {
  const auto value = parse_whole_number(text, 1, max_dpi);
  if (!value) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

std::uint32_t whole_dpi(double dpi) {
  // Written as a negation because every comparison with NaN is false. 0.5 rounds up to 1, while
  // 0.4 gives 0.
  if (!(dpi >= 0.5) || dpi >= max_dpi + 0.5) return 0;  // also NaN
  return static_cast<std::uint32_t>(std::lround(dpi));
}

}  // namespace

std::string image_resolution::text() const {
  return x == y ? std::to_string(x) : std::to_string(x) + "x" + std::to_string(y);
}

std::optional<image_resolution> parse_resolution(std::string_view text) {
  // Without a cross, substr(0, npos) is the whole text and serves both axes; "300x" fails on its
  // empty second half.
  const std::size_t cross = text.find_first_of("xX");
  const auto x = parse_dpi(text.substr(0, cross));
  const auto y = cross == std::string_view::npos ? x : parse_dpi(text.substr(cross + 1));
  if (!x || !y) return std::nullopt;
  return image_resolution{*x, *y};
}

image_resolution resolution_per_inch(double x, double y) {
  const image_resolution r{whole_dpi(x), whole_dpi(y)};
  return r.known() ? r : image_resolution{};
}

}  // namespace abic_tool
