// Steps every conversion takes around its codec call.
#ifndef ABIC_TOOL_CONVERSION_STEPS_H
#define ABIC_TOOL_CONVERSION_STEPS_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "byte_output.h"
#include "file_batch.h"
#include "status.h"

namespace abic_tool {

// What makes a target unsafe to write before any work is done: the input
// itself, or (unless forced) a file that looks like an input of the command,
// which a user writing `abic encode a.pbm b.pbm` meant as a second input,
// or any existing file where the tool made the name up (a batch's outputs).
// `looks_like_input` is asked about an existing target's first bytes.
status check_target(const file_job& job, bool force,
                    const std::function<bool(const std::string& path, const std::uint8_t* head,
                                             std::size_t size)>& looks_like_input);

// Opens job.output, lets `write` fill it and commits it; on any failure the
// target is left as it was.
status write_output(const file_job& job, const std::function<status(byte_output&)>& write);

// How messages about writing the output name it: the output file itself,
// or for standard output (whose messages say so) the input.
std::string output_subject(const file_job& job);

// "0.123 s"
std::string seconds_since(std::chrono::steady_clock::time_point start);

// "23.4:1"
std::string ratio_text(std::uint64_t raw, std::uint64_t coded);

}  // namespace abic_tool

#endif
