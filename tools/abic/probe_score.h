// How much a decoded raster looks like an image: the evidence `abic probe`
// ranks its readings by once they are known to reproduce the stream.
#ifndef ABIC_TOOL_PROBE_SCORE_H
#define ABIC_TOOL_PROBE_SCORE_H

#include <array>
#include <cstdint>

#include "abic/abic.hpp"

namespace abic_tool {

struct raster_evidence {
  // Correlation (phi coefficient, -1 to 1) between the pels of neighbouring
  // lines, pooled over the whole raster.  Images hold together from one line
  // to the next; a raster decoded with a wrong width does not.  0 when the
  // raster has one line or one colour.
  double line_correlation = 0;
  // Black pels in the raster: 0 for a blank image, which reads the same
  // with every width (all its pels are coded in context 0).
  std::int64_t black_pels = 0;

  // The rest is set when the line count is a multiple of 4, for the
  // grayscale reading: four Gray-code bit planes of lines / 4 rows each,
  // coded one after the other, the top bit's plane first.
  bool has_planes = false;
  // Line correlation within the planes, and across the three seams between
  // them: a bi-level page runs on across a seam like anywhere else; the
  // last row of one plane and the first of the next are unrelated.
  double plane_line_correlation = 0;
  double seam_correlation = 0;
  // Changes of colour between neighbouring pels (across and down) in each
  // plane.  In the Gray code the bit of plane k flips where a pixel value
  // crosses one of 2^k thresholds, so in a picture each plane is busier
  // than the one before; quarters of a bi-level page are about alike.
  std::array<double, 4> plane_changes{};
  // plane_changes[3] / plane_changes[0] (1 when both are 0).
  double plane_busyness = 1;
};

// `raster` is a bi-level bitmap: the coded raster (for a grayscale stream,
// its 4 x height lines).
raster_evidence measure_raster(const abic::bitmap& raster);

// Whether the grayscale reading of a raster whose line count is a multiple of
// 4 is the more likely one: the planes grow busier from one to the next
// (clearly so from plane 1 on), the top plane is not blank, and the raster
// breaks at the seams between planes more than between neighbouring lines.
bool prefers_gray(const raster_evidence& evidence);

}  // namespace abic_tool

#endif
