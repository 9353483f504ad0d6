// `abic probe`: the --size (and --gray) to decode a stream whose size was
// lost with, found from where the stream ends.
#ifndef ABIC_TOOL_CLI_PROBE_COMMAND_H
#define ABIC_TOOL_CLI_PROBE_COMMAND_H

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>

namespace abic_tool {

class probe_command {
 public:
  // Registers the subcommand and its options with `parent`.
  explicit probe_command(CLI::App& parent);
  bool chosen() const { return command_->parsed(); }
  // After parsing: probes the input; returns the exit code (0 when a size
  // reproduces the stream, 1 when none does).
  int run();

 private:
  CLI::App* command_;
  std::string input_;
  std::int32_t width_ = 0;
  std::string widths_;
  std::int32_t max_height_ = 65536;
  unsigned jobs_ = 0;
  bool exhaustive_ = false;
  bool first_ = false;
  bool best_ = false;
  bool quiet_ = false;
  bool verbose_ = false;
};

}  // namespace abic_tool

#endif
