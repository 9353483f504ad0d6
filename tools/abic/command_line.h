// Pieces of the command line that several subcommands share.
#ifndef ABIC_TOOL_COMMAND_LINE_H
#define ABIC_TOOL_COMMAND_LINE_H

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "file_batch.h"

namespace abic_tool {

struct image_size {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// "WIDTHxHEIGHT", each 1 to 2^31 - 1, as `--size 1728x2376`.
std::optional<image_size> parse_image_size(std::string_view text);

// Checks that an option's value is a whole number from `min` to `max`;
// otherwise the message is "expected " + `expected`, rather than CLI11's
// own range text, which prints the limits of a double.
CLI::Validator whole_number(std::int64_t min, std::int64_t max, const std::string& expected);

// FILES, --output-dir, --jobs, --quiet, --verbose, --max-pixels, --force.
void add_batch_options(CLI::App& command, batch_options& options);

}  // namespace abic_tool

#endif
