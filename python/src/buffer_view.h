// A Python object's buffer held for the length of one call.
//
// Decoding and encoding read the caller's memory in place (bytes, bytearray,
// mmap, numpy arrays...) instead of copying it into C++ containers.  While a
// buffer is held its exporter keeps the memory where it is (a bytearray
// refuses to resize), so the codec may read it with the GIL released.
#ifndef ABIC_PYTHON_BUFFER_VIEW_H
#define ABIC_PYTHON_BUFFER_VIEW_H

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace abic_python {

class buffer_view {
 public:
  // Requests the buffer with PyBUF_* `flags`; throws pybind11::error_already_set
  // (a TypeError or BufferError) when the object cannot give it.
  buffer_view(PyObject* object, int flags);
  ~buffer_view();
  buffer_view(const buffer_view&) = delete;
  buffer_view& operator=(const buffer_view&) = delete;

  const Py_buffer& get() const noexcept { return view_; }
  std::uint8_t* bytes() const noexcept { return static_cast<std::uint8_t*>(view_.buf); }
  std::span<const std::uint8_t> span() const noexcept {
    return {bytes(), static_cast<std::size_t>(view_.len)};
  }
  int ndim() const noexcept { return view_.ndim; }
  Py_ssize_t shape(int axis) const noexcept { return view_.shape[axis]; }
  Py_ssize_t stride(int axis) const noexcept { return view_.strides[axis]; }
  // The struct format character of one item ("B" when the exporter gave none).
  char format() const noexcept;

 private:
  Py_buffer view_{};
};

}  // namespace abic_python

#endif
