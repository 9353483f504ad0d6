// abic._abic.find_size: the library's size search, for streams whose width
// and height were lost.  The search runs with the GIL released, on its own
// threads; the stream is read in place.
//
// A search can take a minute, so it must stop when asked: by the progress
// callback (False, or an exception), or by a signal (Ctrl-C).  Python runs
// signal handlers only on the main thread, and only when that thread asks,
// while the callback runs on the search's threads.  So the calling thread
// does not search itself: it starts the search on a thread of its own and
// waits in short slices with the GIL released, taking the GIL between slices
// to run pending signal handlers.  A handler's exception (KeyboardInterrupt)
// or the callback's is kept and the stop flag set; the library's progress
// hook reads the flag after each width and stops the search, which is then
// joined before the exception is raised again.  No thread outlives the call.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "abic/abic_probe.hpp"
#include "bindings.h"
#include "buffer_view.h"

namespace py = pybind11;

namespace abic_python {
namespace {

// How often the waiting thread looks for signals: well under the time a
// person waits after Ctrl-C, and rare enough that taking the GIL costs
// nothing against the search.
constexpr std::chrono::milliseconds signal_check_interval{20};

// What stops a search from Python, shared by the waiting thread and the
// search's threads.  `failure` is written only with the GIL held, and read
// after the search has been joined.
struct search_stop {
  std::atomic<bool> requested{false};
  std::exception_ptr failure;

  // Keeps a Python exception as the search's outcome (the first one wins)
  // and stops the search.  Needs the GIL.
  void fail(std::exception_ptr thrown) {
    requested = true;
    if (!failure) failure = std::move(thrown);
  }
};

// The library's progress hook: the Python callback, if any, called with the
// GIL held; false once a stop was requested, without calling it again.  The
// callback's exception is kept rather than thrown through the library's
// threads: the search then ends the ordinary way, as on False.
std::function<bool(std::size_t, std::size_t)> progress_hook(const py::object& callback,
                                                            search_stop& stop) {
  if (callback.is_none()) {
    return [&stop](std::size_t, std::size_t) { return !stop.requested.load(); };
  }
  return [&callback, &stop](std::size_t done, std::size_t total) {
    if (stop.requested.load()) return false;
    const py::gil_scoped_acquire locked;
    if (stop.requested.load()) return false;
    try {
      const py::object answer = callback(done, total);
      // None goes on, so that a callback that only reports needs no return.
      if (answer.is_none()) return true;
      const int go_on = PyObject_IsTrue(answer.ptr());
      if (go_on < 0) throw py::error_already_set();
      if (go_on == 0) stop.requested = true;
      return go_on != 0;
    } catch (const py::error_already_set&) {
      stop.fail(std::current_exception());
      return false;
    }
  };
}

// Runs the search on a thread of its own while this thread watches for
// signals; returns or throws only once the search has ended.
std::vector<abic::size_candidate> search_watching_signals(std::span<const std::uint8_t> stream,
                                                          const abic::size_search_options& options,
                                                          search_stop& stop) {
  py::gil_scoped_release unlocked;
  // Declared after `unlocked`, so destroyed first: should anything below
  // throw, the search is still waited for with the GIL released, which its
  // progress hook may need.
  std::future<std::vector<abic::size_candidate>> search =
      std::async(std::launch::async, [&] { return abic::find_size(stream, options); });
  while (search.wait_for(signal_check_interval) != std::future_status::ready) {
    if (stop.requested.load()) continue;
    py::gil_scoped_acquire locked;
    if (PyErr_CheckSignals() != 0) stop.fail(std::make_exception_ptr(py::error_already_set()));
  }
  return search.get();
}

py::list find_size(const py::object& data, std::optional<std::vector<std::int64_t>> widths,
                   std::int64_t max_lines, unsigned threads, bool exhaustive, bool stop_at_first,
                   const py::object& progress) {
  if (!progress.is_none() && !PyCallable_Check(progress.ptr())) {
    throw py::type_error("progress must be callable or None");
  }
  const buffer_view stream(data.ptr(), PyBUF_SIMPLE);
  abic::size_search_options options;
  if (widths) {
    for (const std::int64_t width : *widths) options.widths.push_back(to_size(width, "width"));
  }
  options.max_lines = to_size(max_lines, "max_lines");
  options.threads = threads;
  options.exhaustive = exhaustive;
  options.stop_at_first = stop_at_first;
  search_stop stop;
  options.progress = progress_hook(progress, stop);
  const std::vector<abic::size_candidate> found = search_watching_signals(stream.span(), options, stop);
  if (stop.failure) std::rethrow_exception(stop.failure);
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
        py::arg("threads"), py::arg("exhaustive"), py::arg("stop_at_first"), py::arg("progress"),
        "find_size(data, widths, max_lines, threads, exhaustive, stop_at_first, progress) -> "
        "[(width, height, gray, proved, preferred, line_correlation, black_pels)]");
}

}  // namespace abic_python
