/*
 * Writes messages and a progress bar to standard error from several threads. Public methods take
 * the mutex before printing or touching the counters, and the _locked helpers rely on the caller
 * holding it. While the bar is shown, a message erases it, prints its line and draws the bar again
 * underneath.
 */
#include "batch/reporter.h"

#include <unistd.h>

namespace abic_tool {
namespace {

// One write per line, so lines from different processes sharing the
// terminal do not interleave within a line.
void write_stderr(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (wrote <= 0) return;  // nowhere left to complain to
    done += static_cast<std::size_t>(wrote);
  }
}

// Returns to column one and erases to the end of the line. This works because the bar is written
// without a newline, leaving the cursor on its line.
constexpr const char* clear_line = "\r\033[K";

}  // namespace

void reporter::print_locked(const std::string& line) {
  // Joined into one string so that the erasing, the text and the newline go out together.
  write_stderr((bar_shown_ ? clear_line : "") + line + "\n");
  if (bar_shown_) draw_bar_locked();
}

void reporter::error(const std::string& file, const std::string& text) {
  std::lock_guard lock(mutex_);
  print_locked("abic: " + file + ": " + text);
}

void reporter::warning(const std::string& file, const std::string& text) {
  std::lock_guard lock(mutex_);
  print_locked("abic: " + file + ": warning: " + text);
}

void reporter::note(const std::string& file, const std::string& text) {
  if (settings_.quiet) return;
  std::lock_guard lock(mutex_);
  print_locked("abic: " + file + ": " + text);
}

void reporter::detail(const std::string& file, const std::string& text) {
  if (!settings_.verbose) return;
  std::lock_guard lock(mutex_);
  print_locked("abic: " + file + ": " + text);
}

// Not filtered by quiet or verbose; run_jobs decides whether to call it.
void reporter::general(const std::string& text) {
  std::lock_guard lock(mutex_);
  print_locked("abic: " + text);
}

void reporter::start_progress(std::size_t total) {
  std::lock_guard lock(mutex_);
  total_ = total;
  finished_ = 0;
  failed_ = 0;
  if (!settings_.progress) return;
  bar_shown_ = true;
  draw_bar_locked();
}

void reporter::file_finished(bool failed) {
  std::lock_guard lock(mutex_);
  ++finished_;
  if (failed) ++failed_;
  if (bar_shown_) draw_bar_locked();
}

void reporter::end_progress() {
  std::lock_guard lock(mutex_);
  if (!bar_shown_) return;
  write_stderr(clear_line);
  bar_shown_ = false;
}

void reporter::draw_bar_locked() {
  constexpr std::size_t width = 30;
  // Division rounds down, so 2 of 7 files fill 30 * 2 / 7 = 8 cells and the bar is full only at
  // the end. An empty total shows a full bar and avoids dividing by zero. finished_ must not
  // exceed total_, or width - filled wraps around.
  const std::size_t filled = total_ == 0 ? width : width * finished_ / total_;
  std::string bar = std::string(clear_line) + "[" + std::string(filled, '#') +
                    std::string(width - filled, '.') + "] " + std::to_string(finished_) + "/" +
                    std::to_string(total_);
  if (failed_ != 0) bar += ", " + std::to_string(failed_) + " failed";
  write_stderr(bar);
}

}  // namespace abic_tool
