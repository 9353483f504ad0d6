// Which files a command converts to which, and running the conversions on
// several threads.
#ifndef ABIC_TOOL_FILE_BATCH_H
#define ABIC_TOOL_FILE_BATCH_H

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "reporter.h"
#include "source_image.h"

namespace abic_tool {

// A mistake in the command line that no file is to blame for: exit code 2.
class usage_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Options every converting subcommand shares.
struct batch_options {
  std::vector<std::string> files;  // INPUT [OUTPUT], or INPUT... with output_dir
  std::string output_dir;
  int jobs = 1;  // 0: one per core
  bool quiet = false;
  bool verbose = false;
  bool force = false;
  // The largest image read or decoded (--max-pixels).
  std::uint64_t max_pixels = read_limits{}.max_pixels;
};

struct file_job {
  std::string input;   // a path, or "-" for standard input
  std::string output;  // a path, or "-" for standard output
  std::string name;    // how messages name the input
  // The tool made the output's name up (from --output-dir, or one file per
  // page): an existing file of that name was not named by the user, so it
  // is not replaced without --force.
  bool output_named_by_tool = false;
};

// Turns the command line's files into jobs:
//   (none)              standard input to standard output
//   INPUT               INPUT to standard output
//   INPUT OUTPUT        as given ("-" for either end)
//   INPUT... -o DIR     each to DIR/STEM + extension
// Throws usage_error for what cannot be meant: several inputs without an
// output directory, "-" in a batch, two inputs with the same output name,
// image data bound for a terminal.
std::vector<file_job> plan_jobs(const batch_options& options, const std::string& extension);

enum class job_outcome { done, done_with_warning, failed };

using job_function = std::function<job_outcome(const file_job&, reporter&)>;

// Runs every job, on up to `options.jobs` threads; one failure does not stop
// the others.  Turns exceptions escaping a job (out of memory, a codec
// error) into that job's failure.  Prints a summary for more than one file.
// Returns the exit code: 0 when every job succeeded, 1 otherwise.
int run_jobs(const std::vector<file_job>& jobs, const batch_options& options, reporter& report,
             const job_function& run_one);

// Whether standard error is a terminal and a progress bar is wanted.
bool wants_progress_bar(const batch_options& options);

}  // namespace abic_tool

#endif
