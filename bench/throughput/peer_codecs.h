// The codecs the benchmark compares, behind one small interface: ours
// through the public C entries and through the C++ API, JBIG-KIT (one stripe, sequential, default
// template), libtiff's CCITT Group 4 in memory, and memcpy as a floor.
#ifndef ABIC_BENCH_PEER_CODECS_H
#define ABIC_BENCH_PEER_CODECS_H

#include <cstdint>
#include <string>
#include <vector>

#include "bench_image.h"

namespace abic_bench {

struct bench_codec {
  const char* name;
  // False when the codec does not take this kind of image (G4 and gray).
  bool (*accepts)(const bench_image& image);
  // Codes `image` into `stream` (cleared first).  Returns false on failure.
  bool (*encode)(const bench_image& image, std::vector<std::uint8_t>* stream);
  // Decodes `stream` (made by encode) into an image shaped like `shape`; with
  // `pels` null the pixels are decoded but not copied out, which is what the
  // timed runs do.  Returns false on failure.
  bool (*decode)(const std::vector<std::uint8_t>& stream, const bench_image& shape,
                 std::vector<std::uint8_t>* pels);
  // The bytes of the coded data proper (for G4 the strip, not the TIFF
  // wrapper around it).
  std::size_t (*payload_size)(const std::vector<std::uint8_t>& stream);
};

extern const bench_codec abic_codec;
extern const bench_codec api_codec;
extern const bench_codec jbig_codec;
extern const bench_codec g4_codec;

}  // namespace abic_bench

#endif
