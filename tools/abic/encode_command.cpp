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
#include "input_file.h"
#include "size_manifest.h"

namespace abic_tool {
namespace {

struct encode_settings {
  bool gray = false;
  bool quantize = false;
  std::int32_t page = 1;
  bool page_chosen = false;
  bool force = false;
  read_limits limits;
  // --sizes: each job's line, by the job's place in the list, written after
  // the batch so that the manifest follows the input order whatever -j is.
  std::vector<std::optional<manifest_entry>>* sizes = nullptr;
  std::vector<file_job>* jobs = nullptr;
  std::string manifest_path;
};

std::uint64_t raw_bytes(const abic::bitmap_view& view) {
  const std::uint64_t row = view.format == abic::pixel_format::bilevel
                                ? (static_cast<std::uint64_t>(view.width) + 7) / 8
                                : (static_cast<std::uint64_t>(view.width) + 1) / 2;
  return row * static_cast<std::uint64_t>(view.height);
}

job_outcome encode_one(const file_job& job, const encode_settings& settings, reporter& report) {
  auto fail = [&](const status& why) {
    report.error(job.name, why.message());
    return job_outcome::failed;
  };
  // An existing image named as the output is most likely a second input.
  const status target = check_target(
      job, settings.force, [](const std::string&, const std::uint8_t* head, std::size_t size) {
        return detect_image_format({head, size}).has_value();
      });
  if (!target.is_ok()) return fail(target);

  const auto start = std::chrono::steady_clock::now();
  std::vector<std::uint8_t> bytes;
  if (status read = read_input_file(job.input, bytes, settings.limits.max_input_bytes());
      !read.is_ok()) {
    return fail(read);
  }
  const std::uint64_t input_size = bytes.size();
  std::int32_t pages = 1;
  image_result read = read_image(bytes, settings.limits, settings.page, pages);
  if (!read.outcome.is_ok()) return fail(read.outcome);
  std::vector<std::uint8_t>().swap(bytes);  // the file's bytes are no longer needed
  const source_image& image = *read.image;

  job_outcome outcome = job_outcome::done;
  if (pages > 1 && !settings.page_chosen) {
    report.warning(job.name, "has " + std::to_string(pages) +
                                 " pages; coding page 1 only (--page N picks another)");
    outcome = job_outcome::done_with_warning;
  }

  coding_raster raster;
  if (status made = make_coding_raster(image, {settings.gray, settings.quantize}, raster);
      !made.is_ok()) {
    return fail(made);
  }
  const std::vector<std::uint8_t> stream = abic::encode(raster.view);
  if (status written = write_output(
          job, [&](byte_output& out) { return out.write(stream.data(), stream.size()); });
      !written.is_ok()) {
    return fail(written);
  }

  const std::string size = std::to_string(image.width) + "x" + std::to_string(image.height);
  if (settings.sizes != nullptr) {
    const auto index = static_cast<std::size_t>(&job - settings.jobs->data());
    (*settings.sizes)[index] = manifest_entry{
        manifest_name_for(job.output, settings.manifest_path), image.width, image.height,
        settings.gray ? abic::pixel_format::gray4 : abic::pixel_format::bilevel};
  } else {
    report.note(job.name, "decode with --size " + size + (settings.gray ? " --gray" : ""));
  }
  const std::uint64_t raw = raw_bytes(raster.view);
  report.detail(job.name,
                image.description + ", " + size + (settings.gray ? " gray" : " bi-level") + ", " +
                    std::to_string(input_size) + " bytes -> " + std::to_string(stream.size()) +
                    " bytes ABIC (" + ratio_text(raw, stream.size()) + " against the " +
                    std::to_string(raw) + "-byte raw raster) in " + seconds_since(start));
  return outcome;
}

}  // namespace

encode_command::encode_command(CLI::App& parent) {
  command_ =
      parent.add_subcommand("encode", "Code a PBM, PGM, PNG or TIFF image as a bare ABIC stream");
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
      "  pngtopnm scan.png | abic encode --gray - scan.abic\n"
      "  abic encode -j 0 -o out/ scans/*.tif");
  add_batch_options(*command_, batch_);
  command_->add_flag("-g,--gray", gray_, "code 16 gray levels rather than bi-level");
  command_->add_flag("--quantize", quantize_,
                     "round gray values to the levels of the mode (16 with --gray, else a "
                     "threshold at half)");
  page_option_ = command_->add_option("--page", page_, "code page N of a multi-page TIFF (from 1)")
                     ->type_name("N")
                     ->check(CLI::PositiveNumber);
  command_
      ->add_option("--sizes", sizes_,
                   "add each stream's size and mode to this manifest, for decode --sizes")
      ->type_name("FILE");
}

int encode_command::run() {
  std::vector<file_job> jobs = plan_jobs(batch_, ".abic");
  reporter report({batch_.quiet, batch_.verbose, wants_progress_bar(batch_)});
  encode_settings settings;
  settings.gray = gray_;
  settings.quantize = quantize_;
  settings.page = page_;
  settings.page_chosen = page_option_->count() > 0;
  settings.force = batch_.force;
  settings.limits = read_limits{batch_.max_pixels};
  std::vector<std::optional<manifest_entry>> sizes;
  if (!sizes_.empty()) {
    if (const std::string problem = manifest_folder_problem(sizes_); !problem.empty()) {
      throw usage_error("--sizes " + sizes_ + ": " + problem);
    }
    for (const file_job& job : jobs) {
      if (job.output == "-") {
        throw usage_error("--sizes names streams by their files: name an OUTPUT or use -o DIR");
      }
      const std::string name = manifest_name_for(job.output, sizes_);
      if (const std::string problem = manifest_name_problem(name); !problem.empty()) {
        throw usage_error("--sizes: the name " + name + " " + problem +
                          ", which a manifest line cannot hold");
      }
    }
    sizes.resize(jobs.size());
    settings.sizes = &sizes;
    settings.jobs = &jobs;
    settings.manifest_path = sizes_;
  }
  int code = run_jobs(jobs, batch_, report, [&](const file_job& job, reporter& r) {
    return encode_one(job, settings, r);
  });
  if (!sizes_.empty()) {
    std::vector<manifest_entry> lines;
    for (const auto& entry : sizes) {
      if (entry) lines.push_back(*entry);
    }
    if (!lines.empty()) {
      if (status written = append_manifest(sizes_, lines); !written.is_ok()) {
        report.general(written.message());
        return 1;
      }
      report.note(sizes_, std::to_string(lines.size()) + (lines.size() == 1 ? " size" : " sizes") +
                              " added; decode with --sizes " + sizes_);
    }
  }
  return code;
}

}  // namespace abic_tool
