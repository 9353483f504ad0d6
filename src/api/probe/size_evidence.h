// How much a decoded raster looks like an image: the evidence find_size
// ranks its readings by once they are known to reproduce the stream.
#ifndef ABIC_API_PROBE_SIZE_EVIDENCE_H
#define ABIC_API_PROBE_SIZE_EVIDENCE_H

#include "abic/abic.hpp"
#include "abic/abic_probe.hpp"

namespace abic {

// `raster` is a bi-level bitmap: the coded raster (for a grayscale stream,
// its 4 x height lines).  Line correlation pools the pels of every pair of
// neighbouring lines; a raster decoded with a wrong width does not hold
// together.  All-white rasters read the same at every width (all their pels
// are coded in context 0), hence black_pels.  For the gray reading the four
// Gray-code planes are coded one after the other, top bit first: a bi-level
// page runs on across the seams between them, a picture's planes do not,
// and in the Gray code the bit of plane k flips where a value crosses one
// of 2^k thresholds, so each plane of a picture is busier than the last.
size_evidence measure_raster(const bitmap& raster);

// Whether the grayscale reading of a raster whose line count is a multiple of
// 4 is the more likely one: the planes grow busier from one to the next
// (clearly so from plane 1 on), the top plane is not blank, and the raster
// breaks at the seams between planes more than between neighbouring lines.
bool prefers_gray(const size_evidence& evidence);

}  // namespace abic

#endif
