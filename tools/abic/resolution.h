// An image's resolution in dots per inch, kept from the input so that a
// fax page's 204 x 196 dpi (and with it the page's aspect ratio, which fax
// viewers take from it) survives coding and decoding.
#ifndef ABIC_TOOL_RESOLUTION_H
#define ABIC_TOOL_RESOLUTION_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace abic_tool {

struct image_resolution {
  std::uint32_t x = 0;  // dots per inch across; 0: not known
  std::uint32_t y = 0;  // dots per inch down

  bool known() const noexcept { return x != 0 && y != 0; }
  // "204x196", or "300" when both are the same: the --dpi value.
  std::string text() const;
};

inline constexpr std::uint32_t max_dpi = 1000000;

// "X" or "XxY", each 1 to max_dpi, as `--dpi 204x196`.
std::optional<image_resolution> parse_resolution(std::string_view text);

// From a file's own numbers, rounded to whole dots per inch: per inch, per
// centimetre or per metre (PNG).  Not known when a number is not positive
// or rounds beyond max_dpi.
image_resolution resolution_per_inch(double x, double y);
inline constexpr double inches_per_metre = 1 / 0.0254;
inline constexpr double inches_per_centimetre = 1 / 2.54;

}  // namespace abic_tool

#endif
