#include "buffer_view.h"

#include <pybind11/pybind11.h>

namespace abic_python {

buffer_view::buffer_view(PyObject* object, int flags) {
  if (PyObject_GetBuffer(object, &view_, flags) != 0) throw pybind11::error_already_set();
}

buffer_view::~buffer_view() { PyBuffer_Release(&view_); }

char buffer_view::format() const noexcept {
  if (view_.format == nullptr) return 'B';
  // A byte-order or size prefix ("=B", "<?") changes nothing for one-byte items.
  const char* f = view_.format;
  if (*f == '@' || *f == '=' || *f == '<' || *f == '>' || *f == '!') ++f;
  return (f[0] != '\0' && f[1] == '\0') ? f[0] : '\0';
}

}  // namespace abic_python
