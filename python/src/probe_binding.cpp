// abic._abic.find_size: the library's size search, for streams whose width
// and height were lost.  The search runs with the GIL released, on its own
// threads; the stream is read in place.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <vector>

#include "abic/abic_probe.hpp"
#include "bindings.h"
#include "buffer_view.h"

namespace py = pybind11;

namespace abic_python {
namespace {

py::list find_size(const py::object& data, std::optional<std::vector<std::int64_t>> widths,
                   std::int64_t max_lines, unsigned threads, bool exhaustive, bool stop_at_first) {
  const buffer_view stream(data.ptr(), PyBUF_SIMPLE);
  abic::size_search_options options;
  if (widths) {
    for (const std::int64_t width : *widths) options.widths.push_back(to_size(width, "width"));
  }
  options.max_lines = to_size(max_lines, "max_lines");
  options.threads = threads;
  options.exhaustive = exhaustive;
  options.stop_at_first = stop_at_first;
  std::vector<abic::size_candidate> found;
  {
    py::gil_scoped_release unlocked;
    found = abic::find_size(stream.span(), options);
  }
  py::list candidates;
  for (const abic::size_candidate& c : found) {
    candidates.append(py::make_tuple(c.width, c.height, c.format == abic::pixel_format::gray4,
                                     c.proved, c.preferred, c.evidence.line_correlation,
                                     c.evidence.black_pels));
  }
  return candidates;
}

}  // namespace

void bind_probe(py::module_& m) {
  m.def("find_size", &find_size, py::arg("data"), py::arg("widths"), py::arg("max_lines"),
        py::arg("threads"), py::arg("exhaustive"), py::arg("stop_at_first"),
        "find_size(data, widths, max_lines, threads, exhaustive, stop_at_first) -> "
        "[(width, height, gray, proved, preferred, line_correlation, black_pels)]");
}

}  // namespace abic_python
