/*
 * Turns the command line's file list into jobs and runs them over a worker pool. plan_jobs settles
 * the input and output names and throws usage_error for a bad combination, so such mistakes
 * surface before a job starts. run_jobs then hands the jobs to parallel_for, turns exceptions into
 * reported failures, and derives the summary and exit status from two atomic counters shared by
 * the workers.
 */
#include "batch/file_batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <new>
#include <system_error>

#include "abic/abic.hpp"
#include "batch/cpu_count.h"
#include "batch/parallel_for.h"
#include "batch/standard_output_guard.h"

namespace abic_tool {
namespace {

std::string display_name(const std::string& path) { return path == "-" ? "stdin" : path; }

// "scans/page 1.tif" -> "page 1"; a leading dot is part of the name.
std::string stem_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = base.find_last_of('.');
  if (dot != std::string::npos && dot != 0) base.resize(dot);
  return base;
}

// Accepts an existing directory, also through a symbolic link since stat follows it, or creates
// one. mkdir makes a single level, so a missing parent is an error.
void ensure_directory(const std::string& dir) {
  struct stat info {};
  if (::stat(dir.c_str(), &info) == 0) {
    if (!S_ISDIR(info.st_mode)) throw usage_error(dir + ": --output-dir is not a directory");
    return;
  }
  if (::mkdir(dir.c_str(), 0777) != 0) {
    throw usage_error(dir + ": cannot create the output directory: " + system_message(errno));
  }
}

}  // namespace

std::vector<file_job> plan_jobs(const batch_options& options, const std::string& extension) {
  std::vector<file_job> jobs;
  const auto& files = options.files;
  if (!options.output_dir.empty()) {
    if (files.empty()) throw usage_error("--output-dir needs at least one INPUT file");
    ensure_directory(options.output_dir);
    std::string dir = options.output_dir;
    if (dir.back() != '/') dir += '/';
    std::map<std::string, std::string> taken;  // output -> the input that claimed it
    for (const std::string& input : files) {
      if (input == "-") throw usage_error("standard input (-) cannot be part of a batch");
      const std::string output = dir + stem_of(input) + extension;
      // emplace leaves an existing entry alone and returns it, so on a clash it->second is the
      // earlier input. With extension ".x", a/p.tif and b/p.png both map to p.x, and the second
      // one is refused.
      const auto [it, fresh] = taken.emplace(output, input);
      if (!fresh) {
        throw usage_error(it->second + " and " + input + " would both be written to " + output);
      }
      jobs.push_back({input, output, display_name(input), true});
    }
    return jobs;
  }
  if (files.size() > 2) {
    throw usage_error("several input files need --output-dir (INPUT OUTPUT takes one of each)");
  }
  // No names means stdin to stdout, one name means that file to stdout, two names mean input and
  // output.
  const std::string input = files.empty() ? "-" : files[0];
  const std::string output = files.size() < 2 ? "-" : files[1];
  if (input == "-" && ::isatty(STDIN_FILENO) == 1) {
    throw usage_error("not reading input from a terminal: name an INPUT or redirect");
  }
  // Asks about the descriptor that output_file::open uses for "-".
  if (output == "-" && ::isatty(image_output_descriptor()) == 1) {
    throw usage_error("not writing image data to a terminal: name an OUTPUT or redirect");
  }
  jobs.push_back({input, output, display_name(input)});
  return jobs;
}

bool wants_progress_bar(const batch_options& options) {
  return !options.quiet && options.files.size() > 1 && ::isatty(STDERR_FILENO) == 1;
}

int run_jobs(const std::vector<file_job>& jobs, const batch_options& options, reporter& report,
             const job_function& run_one) {
  std::atomic<std::size_t> failed{0};
  std::atomic<std::size_t> warned{0};
  auto run_job = [&](std::size_t i) {
    const file_job& job = jobs[i];
    // Starts as failed, so a job that ends in a caught exception is counted as one. Catching here
    // also keeps the batch going: an exception that reached parallel_for would stop further jobs
    // from starting.
    job_outcome outcome = job_outcome::failed;
    try {
      outcome = run_one(job, report);
    } catch (const std::bad_alloc&) {
      report.error(job.name, "out of memory");
    } catch (const abic::error& e) {
      report.error(job.name, e.what());
    } catch (const std::exception& e) {
      report.error(job.name, e.what());
    }
    if (outcome == job_outcome::failed) ++failed;
    if (outcome == job_outcome::done_with_warning) ++warned;
    report.file_finished(outcome == job_outcome::failed);
  };

  const std::size_t threads =
      options.jobs > 0 ? static_cast<std::size_t>(options.jobs) : usable_cpu_count();
  report.start_progress(jobs.size());
  parallel_for(jobs.size(), threads, run_job);
  // Takes the bar down before the summary is printed, or print_locked would draw it again below.
  report.end_progress();

  // Quiet hides the summary only when nothing failed or warned. Files with warnings count as
  // converted too: five jobs with one failure and one warning give "5 files: 4 converted, 1
  // failed, 1 with warnings".
  if (jobs.size() > 1 && (!options.quiet || failed != 0 || warned != 0)) {
    std::string summary = std::to_string(jobs.size()) +
                          " files: " + std::to_string(jobs.size() - failed) + " converted, " +
                          std::to_string(failed.load()) + " failed";
    if (warned != 0) summary += ", " + std::to_string(warned.load()) + " with warnings";
    report.general(summary);
  }
  // Warnings alone leave the exit status at 0.
  return failed == 0 ? 0 : 1;
}

}  // namespace abic_tool
