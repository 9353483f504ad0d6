#ifndef ABIC_CODEC_CODEC_STATUS_H
#define ABIC_CODEC_CODEC_STATUS_H

#include <cstdint>

#include "abic/abic.h"

namespace abic {

// Outcome of an entry's inner work, turned into the pinned C result in one
// place per entry.
enum class [[nodiscard]] codec_status{
    ok,
    no_memory,
    invalid_argument,
    capacity_exceeded,
};

constexpr std::int32_t codec_result(codec_status status) {
  switch (status) {
    case codec_status::ok:
      return ABIC_RESULT_OK;
    case codec_status::no_memory:
      return ABIC_RESULT_NO_MEMORY;
    case codec_status::invalid_argument:
      return ABIC_RESULT_INVALID_ARGUMENT;
    case codec_status::capacity_exceeded:
      return ABIC_RESULT_CAPACITY_EXCEEDED;
  }
  return ABIC_RESULT_INVALID_ARGUMENT;
}

}  // namespace abic

#endif
