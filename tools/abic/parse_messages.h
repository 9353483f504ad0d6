// The command-line parser's own texts, said in the tool's terms.
#ifndef ABIC_TOOL_PARSE_MESSAGES_H
#define ABIC_TOOL_PARSE_MESSAGES_H

#include <CLI/CLI.hpp>

#include <string>

namespace abic_tool {

// What to tell the user about `error`, raised while parsing the command line
// of `command` ("abic encode", "abic decode", "abic probe" or "abic").
// CLI11 says of an option a subcommand does not take only that it "was not
// expected"; this names the option and, for the options of another
// subcommand, where it belongs.
std::string explain_parse_error(const CLI::ParseError& error, const std::string& command);

}  // namespace abic_tool

#endif
