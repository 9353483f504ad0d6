// `abic decode`: a bare ABIC stream in, PBM, PGM, PNG or TIFF out.
#ifndef ABIC_TOOL_DECODE_COMMAND_H
#define ABIC_TOOL_DECODE_COMMAND_H

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>

#include "file_batch.h"

namespace abic_tool {

class decode_command {
 public:
  // Registers the subcommand and its options with `parent`.
  explicit decode_command(CLI::App& parent);
  bool chosen() const { return command_->parsed(); }
  // After parsing: converts the files; returns the exit code.
  int run();

 private:
  CLI::App* command_;
  batch_options batch_;
  std::string size_;
  std::int32_t width_ = 0;
  std::string sizes_;
  std::string format_;
  std::string dpi_;
  bool gray_ = false;
  bool strict_ = false;
};

}  // namespace abic_tool

#endif
