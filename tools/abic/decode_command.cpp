/*
 * Registers the decode subcommand and converts bare ABIC streams to PBM, PGM, PNG or TIFF. The
 * constructor binds the options to members, and run(), called after parsing, turns them into one
 * settings object and a list of jobs. run_jobs then hands each job to decode_one, which reads the
 * stream whole and lets the chosen writer pull decoded rows through write_output. Size and mode
 * come from the command line and apply to the whole batch, because a stream carries neither.
 */
#include "decode_command.h"

#include <cctype>
#include <chrono>
#include <optional>
#include <vector>

#include "abic/abic.hpp"
#include "command_line.h"
#include "conversion_steps.h"
#include "decoded_rows.h"
#include "image_format.h"
#include "input_file.h"
#include "png_writer.h"
#include "pnm_writer.h"
#include "source_image.h"
#include "tiff_writer.h"

namespace abic_tool {
namespace {

// The options of one run, filled in by run() and read, not changed, by its jobs.
struct decode_settings {
  image_size size;
  abic::pixel_format mode = abic::pixel_format::bilevel;
  // Unset: from the output's name, PBM or PGM when it names no format.
  std::optional<image_format> format;
  bool strict = false;
  bool force = false;
  read_limits limits;
};

// Letter case is ignored, so "PAGE.ABIC" matches. The length test keeps size() - 5 from wrapping
// round, and the cast to unsigned char is needed because tolower is undefined for negative values.
bool ends_with_abic(const std::string& path) {
  if (path.size() < 5) return false;
  std::string tail = path.substr(path.size() - 5);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".abic";
}

std::string mode_name(abic::pixel_format mode) {
  return mode == abic::pixel_format::bilevel ? "bi-level" : "gray";
}

// PNM leaves the switch for the final return, so the function also has a result for a value
// outside the cases.
status write_image(image_format format, image_rows& image, byte_output& out) {
  switch (format) {
    case image_format::png:
      return write_png(image, out);
    case image_format::tiff:
      return write_tiff(image, out);
    case image_format::pnm:
      break;
  }
  return write_pnm(image, out);
}

// For PNM the mode alone decides the name, PBM or PGM; for TIFF it decides whether the G4 coding
// is mentioned.
const char* format_name(image_format format, abic::pixel_format mode) {
  switch (format) {
    case image_format::png:
      return "PNG";
    case image_format::tiff:
      return mode == abic::pixel_format::bilevel ? "TIFF (CCITT G4)" : "TIFF";
    case image_format::pnm:
      break;
  }
  return mode == abic::pixel_format::bilevel ? "PBM" : "PGM";
}

// Refusals that need no input come first, then the read, then the write. The decoder's report is
// consulted last, as it is complete only once the writer has taken the rows.
job_outcome decode_one(const file_job& job, const decode_settings& settings, reporter& report) {
  auto fail = [&](const status& why) {
    report.error(job.name, why.message());
    return job_outcome::failed;
  };
  // An output named *.abic is most likely a second stream meant as input.
  const status target = check_target(job, settings.force,
                                     [](const std::string& path, const std::uint8_t*, std::size_t) {
                                       return ends_with_abic(path);
                                     });
  if (!target.is_ok()) return fail(target);

  const std::string size =
      std::to_string(settings.size.width) + "x" + std::to_string(settings.size.height);
  // Both factors are widened before multiplying: 100000x100000 is 10,000,000,000 pixels, which 32
  // bits cannot hold, while the largest size parsed, 2147483647 each way, still fits in 64.
  const std::uint64_t pixels = static_cast<std::uint64_t>(settings.size.width) *
                               static_cast<std::uint64_t>(settings.size.height);
  if (pixels > settings.limits.max_pixels) {
    return fail(status::failure("a " + size + " image is larger than this tool decodes (" +
                                std::to_string(settings.limits.max_pixels) +
                                " pixels; --max-pixels raises the limit)"));
  }

  const auto start = std::chrono::steady_clock::now();
  std::vector<std::uint8_t> stream;
  // The read is bounded by the longest stream an image of this size and mode can have, not by a
  // general file limit.
  const std::uint64_t longest =
      longest_stream_bytes(settings.size.width, settings.size.height, settings.mode);
  if (status read = read_input_file(job.input, stream, longest); !read.is_ok()) {
    return fail(read);
  }
  // This text serves both the --strict refusal and the later warning, so the two describe a short
  // stream alike.
  const std::string short_stream = "the stream is shorter than a " + size + " " +
                                   mode_name(settings.mode) + " image needs (" +
                                   std::to_string(stream.size()) + " bytes)";
  const std::string strict_refusal = short_stream + "; nothing written (--strict)";
  // Standard output cannot be taken back: under --strict the stream is
  // checked whole before any of it is written.
  if (settings.strict && job.output == "-") {
    // This trial pass has a decoder of its own; the one that feeds the writer is built afresh
    // below and starts again from the first row.
    decoded_rows check(stream, settings.size.width, settings.size.height, settings.mode, true);
    if (!stream_holds_image(check)) return fail(status::failure(strict_refusal));
  }

  // --format wins over the output's extension, and PNM is the last resort: "page.png" gives PNG,
  // but TIFF when --format tiff is given.
  const image_format format =
      settings.format.value_or(image_format_of_path(job.output).value_or(image_format::pnm));
  decoded_rows rows(stream, settings.size.width, settings.size.height, settings.mode,
                    settings.strict);
  const status written =
      write_output(job, [&](byte_output& out) { return write_image(format, rows, out); });
  // Tested before written, so that a stop under --strict is reported as a short stream rather than
  // as a general write failure.
  if (rows.stopped_short()) return fail(status::failure(strict_refusal));
  if (!written.is_ok()) return fail(written);
  const abic::decode_report& decoded = rows.report();

  job_outcome outcome = job_outcome::done;
  // The image has been written in full here, so the job counts as done, with a warning.
  if (decoded.ran_short()) {
    report.warning(job.name, short_stream + ": the last rows are guesses; check --size and --gray");
    outcome = job_outcome::done_with_warning;
  }
  report.detail(job.name, std::to_string(stream.size()) + " bytes ABIC (" +
                              std::to_string(decoded.bytes_consumed) + " used) -> " + size + " " +
                              mode_name(settings.mode) + " " + format_name(format, settings.mode) +
                              " in " + seconds_since(start));
  return outcome;
}

}  // namespace

// CLI11 keeps references to the members bound here, so this object must stay in place until
// parsing is over.
decode_command::decode_command(CLI::App& parent) {
  command_ = parent.add_subcommand("decode", "Decode a bare ABIC stream to PBM, PGM, PNG or TIFF");
  command_->footer(
      "Synopsis:\n"
      "  abic decode --size WxH [--gray] [OPTIONS] [INPUT|- [OUTPUT|-]]\n"
      "  abic decode --size WxH [OPTIONS] INPUT... --output-dir DIR\n"
      "\n"
      "A stream records neither size nor mode: give the --size (and --gray)\n"
      "that encode printed.  The output format comes from --format, else\n"
      "from OUTPUT's extension (.pbm .pgm .pnm .png .tif .tiff), else PBM\n"
      "for bi-level and PGM for gray.  Bi-level: 1 is black (PBM as is, PNG\n"
      "1-bit gray, TIFF CCITT G4 MinIsWhite).  Gray: 0 black ... 15 white\n"
      "(PGM maxval 15, PNG and TIFF 8-bit at value x 17).\n\n"
      "A stream shorter than the image needs still gives a full image, whose\n"
      "last rows are guesses, with a warning (an error with --strict).\n\n"
      "Examples:\n"
      "  abic decode --size 1728x2376 page.abic page.png\n"
      "  abic decode --size 1728x2376 page.abic - | pnmtops > page.ps\n"
      "  abic decode --size 2480x3508 --format tiff -o out/ *.abic");
  add_batch_options(*command_, batch_);
  command_->add_option("-s,--size", size_, "the image's size, as encode printed it")
      ->type_name("WxH")
      ->required()
      ->check(CLI::Validator(
          [](std::string& text) {
            // An empty string means the text is accepted. run() relies on this check when it
            // parses the same text again.
            return parse_image_size(text) ? std::string()
                                          : std::string(
                                                "expected WIDTHxHEIGHT, each 1 to "
                                                "2147483647, such as 1728x2376");
          },
          ""));
  command_->add_flag("-g,--gray", gray_, "the stream codes 16 gray levels");
  command_->add_option("--format", format_, "output format: pbm, pgm, pnm, png or tiff")
      ->type_name("FMT")
      ->check(CLI::IsMember({"pbm", "pgm", "pnm", "png", "tif", "tiff"}, CLI::ignore_case));
  command_->add_flag("--strict", strict_,
                     "fail, writing nothing, when the stream is shorter than the image needs");
}

// Needs a finished parse. A usage_error is thrown before any job starts, so a bad command line
// converts nothing.
int decode_command::run() {
  decode_settings settings;
  // Dereferenced without a test because --size is required and its validator has already accepted
  // the text.
  settings.size = *parse_image_size(size_);
  settings.mode = gray_ ? abic::pixel_format::gray4 : abic::pixel_format::bilevel;
  if (!format_.empty()) settings.format = image_format_named(format_);
  settings.strict = strict_;
  settings.force = batch_.force;
  settings.limits.max_pixels = batch_.max_pixels;

  // The planned names need one extension for the batch, so without --format the files take the PNM
  // one that fits the mode.
  const image_format batch_format = settings.format.value_or(image_format::pnm);
  const std::vector<file_job> jobs =
      plan_jobs(batch_, std::string(image_format_extension(batch_format, gray_)));
  // Applies when the user names a single output file. A name ending in .abic is let through here
  // because decode_one passes it to check_target, which also takes account of --force.
  if (!settings.format && batch_.output_dir.empty() && jobs[0].output != "-" &&
      !ends_with_abic(jobs[0].output)) {
    const std::string& output = jobs[0].output;
    const std::size_t slash = output.find_last_of('/');
    const std::size_t dot = output.find_last_of('.');
    // The dot must lie in the last path component and not begin it: "out/page.jpg" has an
    // extension, but "out.d/page" and "out/.page" have none and fall back to PNM.
    const bool has_extension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    if (has_extension && !image_format_of_path(output)) {
      throw usage_error("cannot tell the format from the name " + output +
                        ": use --format pbm, pgm, png or tiff");
    }
  }
  reporter report({batch_.quiet, batch_.verbose, wants_progress_bar(batch_)});
  return run_jobs(jobs, batch_, report,
                  [&](const file_job& job, reporter& r) { return decode_one(job, settings, r); });
}

}  // namespace abic_tool
