// Messages on standard error, safe to call from several threads at once,
// and the progress bar of a batch.
//
// Every message about a file reads "abic: FILE: text", as errors of the
// netpbm and TIFF tools do; warnings add "warning: ".  When the progress bar
// is shown (standard error a terminal, more than one file), messages are
// printed above it and the bar is drawn again below them.
#ifndef ABIC_TOOL_BATCH_REPORTER_H
#define ABIC_TOOL_BATCH_REPORTER_H

#include <cstddef>
#include <mutex>
#include <string>

namespace abic_tool {

struct reporter_settings {
  bool quiet = false;     // drop notes (errors, warnings and the summary stay)
  bool verbose = false;   // add details: formats, sizes, ratios, times
  bool progress = false;  // draw a progress bar (decided by the caller)
};

class reporter {
 public:
  explicit reporter(reporter_settings settings) : settings_(settings) {}

  void error(const std::string& file, const std::string& text);
  void warning(const std::string& file, const std::string& text);
  // What the user needs to know even when all goes well (the --size to
  // decode with); dropped by --quiet.
  void note(const std::string& file, const std::string& text);
  // Shown with --verbose only.
  void detail(const std::string& file, const std::string& text);
  // A message not about one file ("abic: text").
  void general(const std::string& text);

  bool verbose() const noexcept { return settings_.verbose; }
  bool quiet() const noexcept { return settings_.quiet; }

  void start_progress(std::size_t total);
  void file_finished(bool failed);
  // Removes the bar, leaving the line clean for the summary.
  void end_progress();

 private:
  void print_locked(const std::string& line);
  void draw_bar_locked();

  reporter_settings settings_;
  std::mutex mutex_;
  std::size_t total_ = 0;
  std::size_t finished_ = 0;
  std::size_t failed_ = 0;
  bool bar_shown_ = false;
};

}  // namespace abic_tool

#endif
