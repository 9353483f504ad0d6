#include "api/probe/size_evidence.h"

#include <bit>
#include <cmath>
#include <cstddef>

#include "api/probe/colour_changes.h"

namespace abic {
namespace {

// Pel counts of pairs of lines: how many pels are set in the first line, in
// the second, in both, out of how many.
struct pair_counts {
  double first = 0;
  double second = 0;
  double both = 0;
  double pels = 0;

  void add(const std::uint8_t* a, const std::uint8_t* b, std::size_t bytes, std::int32_t width) {
    // Decoded rows have their padding bits clear, so whole bytes count.
    for (std::size_t i = 0; i < bytes; ++i) {
      first += std::popcount(static_cast<unsigned>(a[i]));
      second += std::popcount(static_cast<unsigned>(b[i]));
      both += std::popcount(static_cast<unsigned>(a[i] & b[i]));
    }
    pels += width;
  }

  double phi() const {
    const double d = first * (pels - first) * second * (pels - second);
    if (d <= 0) return 0;
    return (pels * both - first * second) / std::sqrt(d);
  }
};

// Colour changes along a row, and from the row above when there is one.
double changes(const std::uint8_t* row, const std::uint8_t* above, std::size_t bytes,
               std::int32_t width) {
  std::int64_t n = colour_changes_along(row, width);
  if (above != nullptr) {
    for (std::size_t i = 0; i < bytes; ++i) {
      n += std::popcount(static_cast<unsigned>(row[i] ^ above[i]));
    }
  }
  return static_cast<double>(n);
}

}  // namespace

size_evidence measure_raster(const bitmap& raster) {
  size_evidence e;
  const std::int32_t lines = raster.height();
  const std::int32_t width = raster.width();
  if (lines == 0 || width == 0) return e;
  const auto bytes = static_cast<std::size_t>((std::int64_t{width} + 7) / 8);
  e.has_planes = lines % 4 == 0;
  const std::int32_t rows = lines / 4;

  pair_counts all;
  pair_counts within;
  pair_counts seams;
  for (std::int32_t y = 0; y < lines; ++y) {
    const bool plane_start = e.has_planes && y % rows == 0;
    if (y > 0) {
      all.add(raster.row(y - 1), raster.row(y), bytes, width);
      if (e.has_planes)
        (plane_start ? seams : within).add(raster.row(y - 1), raster.row(y), bytes, width);
    }
    if (e.has_planes) {
      e.plane_changes[static_cast<std::size_t>(y / rows)] +=
          changes(raster.row(y), plane_start ? nullptr : raster.row(y - 1), bytes, width);
    }
  }
  e.line_correlation = all.phi();
  e.black_pels = static_cast<std::int64_t>(all.second);
  for (std::size_t i = 0; i < bytes; ++i)
    e.black_pels += std::popcount(static_cast<unsigned>(raster.row(0)[i]));
  if (!e.has_planes) return e;
  e.plane_line_correlation = within.phi();
  e.seam_correlation = seams.phi();
  e.plane_busyness = (e.plane_changes[3] + 1) / (e.plane_changes[0] + 1);
  return e;
}

bool prefers_gray(const size_evidence& evidence) {
  // A 16-level picture's colour changes grow from plane to plane, its
  // plane 3 changing several times as often as plane 0, while the quarters
  // of a bi-level page change about alike, except where a quarter holds a
  // margin or a title, which the first two ratios and the seams catch.  The
  // bounds sit below the ratios measured on pictures (benchmark notes, "The
  // size search", the gray ranking).
  const auto& c = evidence.plane_changes;
  return evidence.has_planes && c[3] >= 1.4 * c[2] && c[2] >= 1.2 * c[1] &&
         evidence.plane_busyness >= 2.5 && c[0] * 64 >= c[3] &&
         evidence.seam_correlation < evidence.plane_line_correlation;
}

}  // namespace abic
