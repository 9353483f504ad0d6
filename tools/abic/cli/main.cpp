// abic: converts between bare ABIC streams and the image formats of
// scanning and archiving pipelines (PBM, PGM, PNG, TIFF).
//
// Each subcommand is a class that registers its options with the parser and
// runs after parsing: encode, decode and probe.
#include <tiffio.h>
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <string>

#include "batch/file_batch.h"
#include "batch/output_file.h"
#include "batch/standard_output_guard.h"
#include "cli/decode_command.h"
#include "cli/encode_command.h"
#include "cli/parse_messages.h"
#include "cli/probe_command.h"

namespace {

constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

int usage_failure(const std::string& message, const std::string& help_hint) {
  std::fprintf(stderr, "abic: %s\nTry '%s --help' for more information.\n", message.c_str(),
               help_hint.c_str());
  return exit_usage;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Convert between ABIC streams and PBM, PGM, PNG and TIFF images.", "abic"};
  app.set_version_flag("--version", ABIC_TOOL_VERSION);
  app.require_subcommand(1, 1);
  app.footer(
      "Run 'abic SUBCOMMAND --help' for the options of each.  The manual: man abic once\n"
      "installed (cmake --install installs it with the tool), man -l doc/abic.1 in the sources.");
  abic_tool::encode_command encode(app);
  abic_tool::decode_command decode(app);
  abic_tool::probe_command probe(app);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version: printed on standard output, which is still
    // the terminal or pipe the user gave.
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
    std::string hint = "abic";
    if (encode.chosen()) hint = "abic encode";
    if (decode.chosen()) hint = "abic decode";
    if (probe.chosen()) hint = "abic probe";
    if (hint == "abic" && argc > 1 && argv[1][0] != '-') {
      return usage_failure(
          std::string("unknown subcommand '") + argv[1] + "' (encode, decode or probe)", hint);
    }
    return usage_failure(abic_tool::explain_parse_error(e, hint), hint);
  }

  abic_tool::output_file::prepare_process();
  // The TIFF reader and writer report through handlers of their own handle;
  // nothing must reach libtiff's process-wide default, which prints.
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  abic_tool::guard_standard_output();

  try {
    if (encode.chosen()) return encode.run();
    if (decode.chosen()) return decode.run();
    if (probe.chosen()) return probe.run();
  } catch (const abic_tool::usage_error& e) {
    return usage_failure(e.what(), encode.chosen()  ? "abic encode"
                                   : probe.chosen() ? "abic probe"
                                                    : "abic decode");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "abic: %s\n", e.what());
    return exit_failure;
  }
  return exit_usage;
}
