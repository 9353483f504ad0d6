// The raster model's line loops in their plainest form: one decision per pel
// through the plain coder (arith_decode, and the encoder one shift at a
// time), the context moved by a reference position walking pel by pel.
// The fast line coders must match them bit for bit on any input.
#ifndef ABIC_TESTS_SUPPORT_REFERENCE_RASTER_H
#define ABIC_TESTS_SUPPORT_REFERENCE_RASTER_H

#include <cstdint>

#include "raster/raster_decoder.h"
#include "raster/raster_encoder.h"

namespace abic_test {

// As raster_decode_line, on the same record.
void reference_decode_line(abic::raster_decoder* dec, std::uint8_t* cur, const std::uint8_t* prev);

// As raster_encode_line, on the same record; the stream is finished with
// reference_arith_encoder_flush.
void reference_encode_line(abic::raster_encoder* enc, const std::uint8_t* cur,
                           const std::uint8_t* prev, const std::uint8_t* prev2);

}  // namespace abic_test

#endif
