/*
 * Registers the encode subcommand and codes image files as bare ABIC streams. run() checks the
 * options, plans the jobs and passes each to encode_one, which reads the file and takes one page
 * or all of them. encode_page does the work for a page: it turns the image upright, fits it to the
 * chosen levels, codes it and writes the stream. As the stream holds neither size nor mode, these
 * go to the user as a note or, with --sizes, into per-job lists that run() appends to the manifest
 * after the batch.
 */
#include "encode_command.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "abic/abic.hpp"
#include "coding_raster.h"
#include "command_line.h"
#include "conversion_steps.h"
#include "image_format.h"
#include "image_pages.h"
#include "input_file.h"
#include "orientation.h"
#include "output_names.h"
#include "size_manifest.h"

namespace abic_tool {
namespace {

// The options of one run, shared by its jobs. The sizes and jobs pointers are set together, and
// only with --sizes; they refer to locals of run(), which outlive the batch.
struct encode_settings {
  bool gray = false;
  bool quantize = false;
  std::int32_t page = 1;
  bool page_chosen = false;
  bool force = false;
  bool strict = false;
  bool orient_raw = false;
  bool all_pages = false;
  read_limits limits;
  // --sizes: each job's lines (one a page), by the job's place in the list,
  // written after the batch so that the manifest follows the input order
  // whatever -j is.
  std::vector<std::vector<manifest_entry>>* sizes = nullptr;
  const std::vector<file_job>* jobs = nullptr;
  std::string manifest_path;
};

// Rows are rounded up to whole bytes, with eight bi-level pixels or two gray ones to a byte. A
// width of 1729 takes 1736 / 8 = 217 bytes bi-level and 1730 / 2 = 865 gray.
std::uint64_t raw_bytes(const abic::bitmap_view& view) {
  const std::uint64_t row = view.format == abic::pixel_format::bilevel
                                ? (static_cast<std::uint64_t>(view.width) + 7) / 8
                                : (static_cast<std::uint64_t>(view.width) + 1) / 2;
  return row * static_cast<std::uint64_t>(view.height);
}

// "out/doc.abic" -> "out/doc-2.abic"; "doc" -> "doc-2".
std::string page_output_name(const std::string& output, std::int32_t page) {
  const std::size_t slash = output.find_last_of('/');
  const std::size_t dot = output.find_last_of('.');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  // A dot counts only after the first character of the file's own name, so "out.d/doc" becomes
  // "out.d/doc-2" and "out/.abic" becomes "out/.abic-2".
  const std::size_t cut = dot != std::string::npos && dot > base ? dot : output.size();
  return output.substr(0, cut) + "-" + std::to_string(page) + output.substr(cut);
}

// Codes one page, read already, into job.output; with --sizes its line goes
// to `sizes` rather than a note to the user.
job_outcome encode_page(const file_job& job, image_result read, std::uint64_t input_size,
                        std::chrono::steady_clock::time_point start,
                        const encode_settings& settings, std::vector<manifest_entry>* sizes,
                        reporter& report) {
  auto fail = [&](const status& why) {
    report.error(job.name, why.message());
    return job_outcome::failed;
  };
  // A failed read is reported here, so callers may pass on the result of take() untested. The
  // image is dereferenced only after this.
  if (!read.outcome.is_ok()) return fail(read.outcome);
  source_image& image = *read.image;
  if (!settings.orient_raw && image.orientation != orientation_as_stored) {
    // The old value is kept because apply_orientation may change the field, and the description
    // claims a turn only if it did.
    const std::uint16_t stored = image.orientation;
    apply_orientation(image);
    if (image.orientation != stored) {
      image.description += ", turned upright (Orientation " + std::to_string(stored) + ")";
    }
  }

  job_outcome outcome = job_outcome::done;
  if (image.warnings.any()) {
    // The file's own decoder recovered from damage: the image is what
    // libtiff made of it, which may not be the page that was stored.
    const std::string what = image.warnings.summary("libtiff");
    // This return comes before write_output, which is what makes the "nothing written" in the
    // message true.
    if (settings.strict) return fail(status::failure(what + "; nothing written (--strict)"));
    report.warning(job.name, what + "; the image may differ from the stored page");
    outcome = job_outcome::done_with_warning;
  }

  coding_raster raster;
  // Fails, for one, when gray values do not fit the chosen levels and --quantize was not given.
  if (status made = make_coding_raster(image, {settings.gray, settings.quantize}, raster);
      !made.is_ok()) {
    return fail(made);
  }
  // The whole stream is in memory before write_output is called, so the output is not begun while
  // coding is still under way.
  const std::vector<std::uint8_t> stream = abic::encode(raster.view);
  if (status written = write_output(
          job, [&](byte_output& out) { return out.write(stream.data(), stream.size()); });
      !written.is_ok()) {
    // The trouble here lies with the output, so the error is filed under output_subject(job) and
    // not under the input's name as in fail.
    report.error(output_subject(job), written.message());
    return job_outcome::failed;
  }

  // Taken after any turn, so these are the dimensions of the image that was coded, which decoding
  // must be given.
  const std::string size = std::to_string(image.width) + "x" + std::to_string(image.height);
  // Reached only after a successful write, so a stream that could not be written gets no manifest
  // line.
  if (sizes != nullptr) {
    sizes->push_back(manifest_entry{
        manifest_name_for(job.output, settings.manifest_path), image.width, image.height,
        settings.gray ? abic::pixel_format::gray4 : abic::pixel_format::bilevel, image.resolution});
  } else {
    report.note(job.name,
                "decode with --size " + size + (settings.gray ? " --gray" : "") +
                    (image.resolution.known() ? " --dpi " + image.resolution.text() : ""));
  }
  const std::uint64_t raw = raw_bytes(raster.view);
  report.detail(job.name,
                image.description + ", " + size + (settings.gray ? " gray" : " bi-level") + ", " +
                    std::to_string(input_size) + " bytes -> " + std::to_string(stream.size()) +
                    " bytes ABIC (" + ratio_text(raw, stream.size()) + " against the " +
                    std::to_string(raw) + "-byte raw raster) in " + seconds_since(start));
  return outcome;
}

// An existing image named as the output is most likely a second input.
status check_encode_target(const file_job& job, bool force) {
  return check_target(job, force,
                      [](const std::string&, const std::uint8_t* head, std::size_t size) {
                        // The test looks at the leading bytes and ignores the path, so an image is
                        // recognised whatever its name.
                        return detect_image_format({head, size}).has_value();
                      });
}

// Reads the file once and keeps going page by page with --pages all; otherwise it codes the single
// page in settings.page.
job_outcome encode_one(const file_job& job, const encode_settings& settings, reporter& report) {
  auto fail = [&](const status& why) {
    report.error(job.name, why.message());
    return job_outcome::failed;
  };
  // With --pages all, job.output is only a pattern for the page names, so each page's own target
  // is checked in the loop instead.
  if (!settings.all_pages) {
    if (status target = check_encode_target(job, settings.force); !target.is_ok()) {
      return fail(target);
    }
  }
  if (!settings.force) {
    if (status named = check_stream_output_name(job.output); !named.is_ok()) return fail(named);
  }

  const auto start = std::chrono::steady_clock::now();
  std::vector<std::uint8_t> bytes;
  if (status read = read_input_file(job.input, bytes, settings.limits.max_input_bytes());
      !read.is_ok()) {
    return fail(read);
  }
  // Saved now because the single-page path empties bytes before the size is reported.
  const std::uint64_t input_size = bytes.size();
  image_pages pages(bytes, settings.limits);
  // The job's index is found from its address, so job must refer to an element of *settings.jobs;
  // a copy would give a meaningless index. The third element gives 2 and so the third list. Each
  // job adds to its own list, so jobs that run at the same time do not share one.
  std::vector<manifest_entry>* sizes =
      settings.sizes == nullptr
          ? nullptr
          : &(*settings.sizes)[static_cast<std::size_t>(&job - settings.jobs->data())];

  if (!settings.all_pages) {
    image_result read = pages.take(settings.page);
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    // The page must be taken first.
    std::vector<std::uint8_t>().swap(bytes);  // the file's bytes are no longer needed
    job_outcome outcome =
        encode_page(job, std::move(read), input_size, start, settings, sizes, report);
    // Asking for --page 1 outright silences this warning, while the default of 1 does not.
    if (outcome != job_outcome::failed && pages.count() > 1 && !settings.page_chosen) {
      report.warning(job.name, "has " + std::to_string(pages.count()) + " " + pages.unit() +
                                   "; coding the first only (--page N picks another, --pages "
                                   "all codes each into its own file)");
      outcome = job_outcome::done_with_warning;
    }
    return outcome;
  }

  // Every page into NAME-1.abic, NAME-2.abic, ...: names the tool made up,
  // so an existing file is kept unless forced.
  if (pages.count() == 0) return fail(pages.take(1).outcome);
  job_outcome outcome = job_outcome::done;
  for (std::int32_t page = 1; page <= pages.count(); ++page) {
    const file_job page_job{job.input, page_output_name(job.output, page),
                            job.name + ", page " + std::to_string(page), true};
    // Starts as failed so that a refused target counts against the job, while the loop still goes
    // on to the remaining pages.
    job_outcome done = job_outcome::failed;
    if (status target = check_encode_target(page_job, settings.force); !target.is_ok()) {
      report.error(page_job.name, target.message());
    } else {
      // The lines go to the list found from the original job, because page_job is a local that is
      // not in the job list.
      done = encode_page(page_job, pages.take(page), input_size, start, settings, sizes, report);
    }
    // A failure always replaces the outcome, and otherwise the first result other than done stays:
    // done, warning, done ends as a warning, and failed, done stays failed.
    if (done == job_outcome::failed || outcome == job_outcome::done) outcome = done;
  }
  return outcome;
}

}  // namespace

// The options write into members by reference, so this object must not move before parsing ends.
encode_command::encode_command(CLI::App& parent) {
  command_ = parent.add_subcommand(
      "encode", "Code a PBM, PGM, PPM, PAM, PNG or TIFF image as a bare ABIC stream");
  command_->footer(
      "Synopsis:\n"
      "  abic encode [OPTIONS] [INPUT|- [OUTPUT|-]]\n"
      "  abic encode [OPTIONS] INPUT... --output-dir DIR\n"
      "\n"
      "The input format is detected from the content.  The stream records\n"
      "neither size nor mode: encode prints the --size (and --gray) that\n"
      "decoding will need.  Bi-level input stays bi-level; --gray codes 16\n"
      "gray levels (0 black ... 15 white); a gray input that does not fit\n"
      "the chosen levels is refused unless --quantize is given.\n\n"
      "Examples:\n"
      "  abic encode page.tif page.abic\n"
      "  pngtopnm scan.png | abic encode --gray --quantize - scan.abic\n"
      "  abic encode --pages all --sizes sizes.tsv doc.tif doc.abic\n"
      "  abic encode -j 0 -o out/ scans/*.tif");
  add_batch_options(*command_, batch_);
  command_->add_flag("-g,--gray", gray_, "code 16 gray levels rather than bi-level");
  command_->add_flag("--quantize", quantize_,
                     "round gray values to the levels of the mode (16 with --gray, else a "
                     "threshold at half)");
  // The option itself is kept, both to exclude --pages and to let run() see whether the user gave
  // it.
  page_option_ =
      command_
          ->add_option("--page", page_,
                       "code page N (from 1) of a multi-page TIFF or a stream of PNM images")
          ->type_name("N")
          ->check(whole_number(1, INT32_MAX, "a page number, 1 for the first"));
  // "all" is the one value accepted, so run() need only test whether the text is empty.
  command_
      ->add_option("--pages", pages_,
                   "all: code every page, OUTPUT NAME.abic giving NAME-1.abic, NAME-2.abic, ...")
      ->type_name("all")
      ->check(CLI::IsMember({"all"}))
      ->excludes(page_option_);
  command_->add_flag("--orientraw", orient_raw_,
                     "code a TIFF's raster as stored, ignoring its Orientation tag");
  command_->add_flag("--strict", strict_,
                     "fail, writing nothing, when the input's decoder reports damage");
  command_
      ->add_option("--sizes", sizes_,
                   "add each stream's size, mode and resolution to this manifest, for decode "
                   "--sizes")
      ->type_name("FILE");
}

// Command-line problems, including names a manifest cannot hold, throw usage_error before any
// image is coded. The manifest is written last, from this function alone.
int encode_command::run() {
  const std::vector<file_job> jobs = plan_jobs(batch_, ".abic");
  const bool all_pages = !pages_.empty();
  if (all_pages && jobs[0].output == "-") {
    throw usage_error(
        "--pages all writes a file for each page: name an OUTPUT (NAME.abic gives NAME-1.abic, "
        "NAME-2.abic, ...) or use --output-dir");
  }
  reporter report({batch_.quiet, batch_.verbose, wants_progress_bar(batch_)});
  encode_settings settings;
  settings.gray = gray_;
  settings.quantize = quantize_;
  settings.page = page_;
  settings.page_chosen = page_option_->count() > 0;
  settings.force = batch_.force;
  settings.strict = strict_;
  settings.orient_raw = orient_raw_;
  settings.all_pages = all_pages;
  settings.limits = read_limits{batch_.max_pixels};
  std::vector<std::vector<manifest_entry>> sizes;
  if (!sizes_.empty()) {
    // Checked up front, so that a problem with the manifest's folder is not discovered only after
    // a long batch.
    if (const std::string problem = manifest_folder_problem(sizes_); !problem.empty()) {
      throw usage_error("--sizes " + sizes_ + ": " + problem);
    }
    for (const file_job& job : jobs) {
      if (job.output == "-") {
        throw usage_error("--sizes names streams by their files: name an OUTPUT or use -o DIR");
      }
      // A page's name adds "-N" to the output's, which holds no TAB or line break.
      const std::string name = manifest_name_for(job.output, sizes_);
      if (const std::string problem = manifest_name_problem(name); !problem.empty()) {
        throw usage_error("--sizes: the name " + name + " " + problem +
                          ", which a manifest line cannot hold");
      }
    }
    // Sized before the batch and not resized during it, so the pointers encode_one takes into this
    // vector stay valid.
    sizes.resize(jobs.size());
    settings.sizes = &sizes;
    settings.jobs = &jobs;
    settings.manifest_path = sizes_;
  }
  const int code = run_jobs(jobs, batch_, report, [&](const file_job& job, reporter& r) {
    return encode_one(job, settings, r);
  });
  if (!sizes_.empty()) {
    std::vector<manifest_entry> lines;
    // Joining the lists in job order, each already in page order, gives the same manifest however
    // the jobs were scheduled. A job that failed adds just the pages it did write.
    for (const auto& entries : sizes) lines.insert(lines.end(), entries.begin(), entries.end());
    // When no stream was written, the manifest is left untouched.
    if (!lines.empty()) {
      // A manifest that cannot be written makes the exit code 1 even if the coding succeeded; the
      // streams already written are not removed here.
      if (status written = append_manifest(sizes_, lines); !written.is_ok()) {
        report.general(written.message());
        return 1;
      }
      report.note(sizes_, std::to_string(lines.size()) + (lines.size() == 1 ? " size" : " sizes") +
                              " added; decode with --sizes " + sizes_);
    }
  }
  // The batch's own code is returned even after a successful append, so failed jobs still show in
  // the exit code.
  return code;
}

}  // namespace abic_tool
