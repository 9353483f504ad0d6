// A line on the terminal while a size search runs long: "abic: FILE:
// searching widths, 1234 of 4804", drawn only once the search has taken a
// second (most take less, and a flicker is worse than nothing), only when
// standard error is a terminal, and wiped when the search ends.
#ifndef ABIC_TOOL_SEARCH_PROGRESS_H
#define ABIC_TOOL_SEARCH_PROGRESS_H

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace abic_tool {

class search_progress {
 public:
  // `shown` false: never draws (--quiet, or no terminal).
  search_progress(std::string name, bool shown);
  ~search_progress();
  search_progress(const search_progress&) = delete;
  search_progress& operator=(const search_progress&) = delete;

  // For size_search_options::progress; always lets the search go on.
  std::function<bool(std::size_t, std::size_t)> callback();
  // Wipes the line, if drawn.
  void end();

  // Whether standard error is a terminal.
  static bool terminal();

 private:
  void update(std::size_t done, std::size_t total);

  std::string name_;
  bool shown_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_;
};

}  // namespace abic_tool

#endif
