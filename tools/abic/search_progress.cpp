/*
 * Draws one status line on standard error and wipes it. The search calls the function from
 * callback(), which passes its counts to update(); that decides by the clock whether to draw.
 * drawn_ remembers that a line is showing, so end(), which the destructor also calls, wipes it
 * once.
 */
#include "search_progress.h"

#include <unistd.h>

namespace abic_tool {
namespace {

constexpr auto quiet_time = std::chrono::seconds(1);
constexpr auto redraw_time = std::chrono::milliseconds(100);
constexpr const char* clear_line = "\r\033[K";

void write_stderr(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    // A write may take only part of the text, so the loop resumes after it; an error drops the
    // rest.
    if (wrote <= 0) return;
    done += static_cast<std::size_t>(wrote);
  }
}

}  // namespace

search_progress::search_progress(std::string name, bool shown)
    : name_(std::move(name)), shown_(shown), start_(std::chrono::steady_clock::now()) {}

search_progress::~search_progress() { end(); }

bool search_progress::terminal() { return ::isatty(STDERR_FILENO) == 1; }

std::function<bool(std::size_t, std::size_t)> search_progress::callback() {
  if (!shown_) return {};
  // The function holds this object's address, so it must not be called after the object is gone.
  return [this](std::size_t done, std::size_t total) {
    update(done, total);
    return true;
  };
}

void search_progress::update(std::size_t done, std::size_t total) {
  const auto now = std::chrono::steady_clock::now();
  // Calls at 0.5, 1.2, 1.25 and 1.35 seconds draw at 1.2 and 1.35 only.
  if (now - start_ < quiet_time || (drawn_ && now - last_draw_ < redraw_time)) return;
  last_draw_ = now;
  drawn_ = true;
  write_stderr(std::string(clear_line) + "abic: " + name_ + ": searching widths, " +
               std::to_string(done) + " of " + std::to_string(total));
}

void search_progress::end() {
  if (!drawn_) return;
  write_stderr(clear_line);
  drawn_ = false;
}

}  // namespace abic_tool
