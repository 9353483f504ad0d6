// `abic encode`: PBM, PGM, PNG or TIFF in, a bare ABIC stream out.
#ifndef ABIC_TOOL_ENCODE_COMMAND_H
#define ABIC_TOOL_ENCODE_COMMAND_H

#include <CLI/CLI.hpp>

#include <string>

#include <cstdint>
#include <string>

#include "file_batch.h"

namespace abic_tool {

class encode_command {
 public:
  // Registers the subcommand and its options with `parent`.
  explicit encode_command(CLI::App& parent);
  bool chosen() const { return command_->parsed(); }
  // After parsing: converts the files; returns the exit code.
  int run();

 private:
  CLI::App* command_;
  CLI::Option* page_option_ = nullptr;
  batch_options batch_;
  bool gray_ = false;
  bool quantize_ = false;
  bool strict_ = false;
  bool orient_raw_ = false;
  std::int32_t page_ = 1;
  std::string pages_;  // "all", or empty
  std::string sizes_;
};

}  // namespace abic_tool

#endif
