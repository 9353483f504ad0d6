// Colour changes along a decoded line: how busy a reading is, for the size
// search's dense-pattern test and for the evidence that ranks its readings.
#ifndef ABIC_API_PROBE_COLOUR_CHANGES_H
#define ABIC_API_PROBE_COLOUR_CHANGES_H

#include <cstdint>

namespace abic {

// How many pels of the line's `width` (bits, first pel in the top bit of
// line[0]) differ from the pel to their left; pel 0 has no left neighbour
// and counts as the same.  Bits past `width` in the last byte are ignored.
std::int64_t colour_changes_along(const std::uint8_t* line, std::int32_t width);

}  // namespace abic

#endif
