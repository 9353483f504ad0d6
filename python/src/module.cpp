// abic._abic: the C++ API as seen from Python.  The package's Python
// modules (abic/_codec.py) give it its public shape: defaults, the checks of
// the decode report, the documentation.
//
// abic::error becomes the Python exception its code stands for; std::bad_alloc
// becomes MemoryError (pybind11's own translation).

#include <pybind11/pybind11.h>

#include <string>

#include "bindings.h"

namespace py = pybind11;

namespace abic_python {

std::int32_t to_size(std::int64_t value, std::string_view name) {
  if (value < 0 || value > INT32_MAX) {
    throw py::value_error(std::string(name) + " must be 0 .. 2147483647, not " + std::to_string(value));
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace abic_python

PYBIND11_MODULE(_abic, m) {
  m.doc() = "ABIC streams: the C++ API's whole-image coding (see the abic package).";
  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const abic::error& e) {
      switch (e.code()) {
        case abic::errc::invalid_argument: PyErr_SetString(PyExc_ValueError, e.what()); return;
        case abic::errc::io_error: PyErr_SetString(PyExc_OSError, e.what()); return;
        case abic::errc::usage_error: break;
      }
      PyErr_SetString(PyExc_RuntimeError, e.what());
    }
  });
  abic_python::bind_decode(m);
  abic_python::bind_encode(m);
  abic_python::bind_probe(m);
}
