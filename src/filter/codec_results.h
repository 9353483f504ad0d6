#ifndef ABIC_FILTER_CODEC_RESULTS_H
#define ABIC_FILTER_CODEC_RESULTS_H

// The filter entries hand a codec entry's result back as their own (the
// decode's from fltLoad, the encode's from fltSave) and test it against
// ABIC_FILTER_OK, so the values the two result enums share must stay one,
// and the filter's own codes must stay clear of the codec's failures.

#include <cstdint>

#include "abic/abic.h"
#include "abic/abic_filter.h"

// Compared as the int32_t the entries return, the type they meet in.
static_assert(int32_t{ABIC_RESULT_OK} == int32_t{ABIC_FILTER_OK},
              "a codec entry's success is the filter's");
static_assert(int32_t{ABIC_RESULT_NO_MEMORY} == int32_t{ABIC_FILTER_NO_MEMORY},
              "a codec entry's lack of memory is the filter's");
static_assert(int32_t{ABIC_FILTER_GEOMETRY_MISMATCH} != int32_t{ABIC_RESULT_INVALID_ARGUMENT} &&
                  int32_t{ABIC_FILTER_GEOMETRY_MISMATCH} != int32_t{ABIC_RESULT_CAPACITY_EXCEEDED},
              "the filter's own refusal is told apart from the codec's failures");

#endif
