// The outcome of a step that can fail for a reason worth telling the user.
//
// The tool's readers, writers and conversions report failure by value rather
// than by exception or exit(): a batch goes on after one bad file, and the
// readers are fed arbitrary bytes by fuzzers, which need a plain return.
#ifndef ABIC_TOOL_FORMATS_STATUS_H
#define ABIC_TOOL_FORMATS_STATUS_H

#include <string>
#include <system_error>
#include <utility>

namespace abic_tool {

class [[nodiscard]] status {
 public:
  static status ok() { return status(); }
  static status failure(std::string message) { return status(std::move(message)); }

  bool is_ok() const noexcept { return !failed_; }
  // What is wrong, phrased to follow "abic: FILE: ".
  const std::string& message() const noexcept { return message_; }

 private:
  status() = default;
  explicit status(std::string message) : failed_(true), message_(std::move(message)) {}

  bool failed_ = false;
  std::string message_;
};

// The text of an errno value, to follow "cannot ...: ".
inline std::string system_message(int error) { return std::generic_category().message(error); }

}  // namespace abic_tool

#endif
