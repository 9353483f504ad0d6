#include "api/probe/colour_changes.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

namespace abic {
namespace {

// Set bits of each byte value: the portable popcount builds use is a call
// per byte, too slow for a test that looks at every cheap line.
constexpr std::array<std::uint8_t, 256> bits_set = [] {
  std::array<std::uint8_t, 256> t{};
  for (unsigned v = 0; v < 256; ++v) t[v] = static_cast<std::uint8_t>(std::popcount(v));
  return t;
}();

}  // namespace

std::int64_t colour_changes_along(const std::uint8_t* line, std::int32_t width) {
  const auto bytes = static_cast<std::size_t>((std::int64_t{width} + 7) / 8);
  std::int64_t n = 0;
  unsigned carry = line[0] >> 7;
  for (std::size_t i = 0; i < bytes; ++i) {
    // White stretches (with no black pel just before them) change nothing.
    // The last byte is never skipped: its padding needs the mask below.
    if (carry == 0 && i + 8 < bytes) {
      std::uint64_t word;
      std::memcpy(&word, line + i, sizeof word);
      if (word == 0) {
        i += 7;
        continue;
      }
    }
    const unsigned v = line[i];
    unsigned across = (v ^ ((v >> 1) | (carry << 7))) & 0xFFu;
    if (i + 1 == bytes && width % 8 != 0) across &= 0xFFu << (8 - width % 8);
    n += bits_set[across];
    carry = v & 1u;
  }
  return n;
}

}  // namespace abic
