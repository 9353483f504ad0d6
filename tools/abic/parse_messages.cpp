/*
 * Turns a CLI11 parse error into one sentence for the user. Errors other than surplus arguments
 * keep the library's text. For surplus arguments, the names are cut out of that text and tried in
 * order, and the first that is in the table for this command, or that looks like an option,
 * decides the message.
 */
#include "parse_messages.h"

#include <sstream>
#include <vector>

namespace abic_tool {
namespace {

// Options that one subcommand takes and another is likely to be given.
struct borrowed_option {
  const char* command;  // where it was given
  const char* option;
  const char* why;
};

// Command and option must both match exactly, so each spelling needs its own row, as --size and -s
// have.
constexpr borrowed_option borrowed_options[] = {
    {"abic encode", "--size", "encode takes the size from the image (--size is for decode)"},
    {"abic encode", "-s", "encode takes the size from the image (--size is for decode)"},
    {"abic encode", "--format", "encode always writes a bare ABIC stream (--format is for decode)"},
    {"abic decode", "--page", "a stream holds one image (--page is for encode)"},
    {"abic decode", "--pages", "a stream holds one image (--pages is for encode)"},
    {"abic decode", "--quantize", "a stream decodes exactly (--quantize is for encode)"},
};

// The arguments an ExtrasError names, after its "...not expected: " lead.
std::vector<std::string> extra_arguments(const std::string& message) {
  std::vector<std::string> extras;
  const std::size_t colon = message.find(": ");
  if (colon == std::string::npos) return extras;
  std::istringstream words(message.substr(colon + 2));
  for (std::string word; words >> word;) extras.push_back(word);
  return extras;
}

}  // namespace

std::string explain_parse_error(const CLI::ParseError& error, const std::string& command) {
  if (error.get_exit_code() != static_cast<int>(CLI::ExitCodes::ExtrasError)) return error.what();
  for (const std::string& extra : extra_arguments(error.what())) {
    // "--size=10x20" is looked up as "--size"; without a '=' the whole word is kept.
    const std::string option = extra.substr(0, extra.find('='));
    for (const borrowed_option& b : borrowed_options) {
      if (command == b.command && option == b.option) return option + ": " + b.why;
    }
    // A plain word or a lone "-" is passed over, and the next argument is tried.
    if (option.size() > 1 && option[0] == '-') {
      return "unknown option " + option + " for " + command;
    }
  }
  return error.what();
}

}  // namespace abic_tool
