// Colour and alpha files whose content is gray.
//
// A scanned page is often stored as RGB, as a palette image or with an
// alpha channel although every pixel is black, white or gray: the
// scanner's or the editor's default.  Such a file is read as gray, pixel
// for pixel, when every pixel's red, green and blue are equal and its alpha
// is opaque; anything else would drop colour or transparency the user has
// not agreed to drop, and is refused with the name of a tool that makes the
// file gray.  (The PNG reader applies the same rule through libpng.)
#ifndef ABIC_TOOL_GRAY_FROM_COLOUR_H
#define ABIC_TOOL_GRAY_FROM_COLOUR_H

#include <cstdint>
#include <string>
#include <string_view>

namespace abic_tool {

// The samples of one pixel, in file order: gray or red, green, blue; then
// an alpha sample if there is one.
struct pixel_layout {
  int colour_samples = 1;  // 1 or 3
  bool alpha = false;
  int samples() const noexcept { return colour_samples + (alpha ? 1 : 0); }
};

enum class colour_fault { none, colour, transparent };

// The gray value of the pixel whose samples `p` (each 0 to `maxval`) are
// laid out as `layout`, or why it has none.
inline colour_fault gray_of_pixel(const std::uint32_t* p, pixel_layout layout, std::uint32_t maxval,
                                  std::uint32_t& gray) noexcept {
  gray = p[0];
  if (layout.colour_samples == 3 && (p[1] != gray || p[2] != gray)) return colour_fault::colour;
  if (layout.alpha && p[layout.colour_samples] != maxval) return colour_fault::transparent;
  return colour_fault::none;
}

// "PPM image has colour pixels: convert it to gray first, e.g. with ppmtopgm"
// `format` names the file's format; `gray_tool` and `flatten_tool` are the
// commands that fix each fault for it.
std::string colour_refusal(colour_fault fault, std::string_view format, std::string_view gray_tool,
                           std::string_view flatten_tool);

}  // namespace abic_tool

#endif
