// The functions of abic._abic, one group per file; module.cpp puts them together.
#ifndef ABIC_PYTHON_BINDINGS_H
#define ABIC_PYTHON_BINDINGS_H

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string_view>

#include "abic/abic.hpp"

namespace abic_python {

void bind_decode(pybind11::module_& m);
void bind_encode(pybind11::module_& m);
void bind_probe(pybind11::module_& m);

// A Python int as one of the codec's 32-bit sizes; ValueError outside 0 .. 2^31 - 1.
std::int32_t to_size(std::int64_t value, std::string_view name);

inline abic::pixel_format format_of(bool gray) {
  return gray ? abic::pixel_format::gray4 : abic::pixel_format::bilevel;
}

}  // namespace abic_python

#endif
