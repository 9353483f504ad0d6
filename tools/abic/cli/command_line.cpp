/*
 * Defines the options that batch commands share, binding each to a field of one batch_options, and
 * the text checks that reject a bad value while the command line is parsed.
 */
#include "cli/command_line.h"

#include "formats/whole_number.h"

namespace abic_tool {

// CLI11 takes an empty string as acceptance and other text as the error message. The bounds are
// captured by value because the validator outlives this call.
CLI::Validator whole_number(std::int64_t min, std::int64_t max, const std::string& expected) {
  return CLI::Validator(
      [min, max, expected](std::string& text) {
        if (!parse_whole_number(text, min, max))
          return "expected " + expected + ", not '" + text + "'";
        return std::string();
      },
      "");
}

// Splits at the first x of either case: "1728x2376" gives "1728" and "2376". Without an x, or when
// either half fails to parse, there is no size.
std::optional<image_size> parse_image_size(std::string_view text) {
  const std::size_t x = text.find_first_of("xX");
  if (x == std::string_view::npos) return std::nullopt;
  const auto width = parse_dimension(text.substr(0, x));
  const auto height = parse_dimension(text.substr(x + 1));
  if (!width || !height) return std::nullopt;
  return image_size{*width, *height};
}

void add_batch_options(CLI::App& command, batch_options& options) {
  command
      .add_option("FILES", options.files,
                  "INPUT [OUTPUT], or INPUT... with --output-dir; - is stdin or stdout")
      ->type_name("");
  command
      .add_option("-o,--output-dir", options.output_dir,
                  "convert every INPUT into DIR, named after the input")
      ->type_name("DIR");
  command.add_option("-j,--jobs", options.jobs, "convert N files at once (0: one per core)")
      ->type_name("N")
      ->check(whole_number(0, 1024, "a number of threads from 1 to 1024, or 0 for one per core"));
  command.add_flag("-q,--quiet", options.quiet, "print only errors and warnings");
  command.add_flag("-v,--verbose", options.verbose, "print formats, sizes, ratios and times");
  // The upper bound is shifted as a 64-bit value, since 2^40 does not fit in 32 bits.
  command
      .add_option("--max-pixels", options.max_pixels,
                  "refuse images of more than N pixels (default 2^30 = 1073741824)")
      ->type_name("N")
      ->check(whole_number(1, std::int64_t{1} << 40, "a number of pixels from 1 to 2^40"));
  command.add_flag("-f,--force", options.force,
                   "write OUTPUT even when it looks like an input or its name contradicts "
                   "the content; replace existing files in DIR; decode an input that looks "
                   "like no stream");
}

}  // namespace abic_tool
