/*
 * Decodes bare ABIC streams to image files, taking the size that a stream lacks from the command
 * line, a manifest or a search. run() checks the options against each other and settles them in
 * one decode_settings, which the jobs share and only read. It then hands all streams to one TIFF
 * document, or lets run_jobs call decode_one for each planned file. decode_one rules out what it
 * can by name and size before a bounded read, then settles the size, decodes into the output and
 * compares the result with the stream.
 */
#include "cli/decode_command.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "abic/abic.hpp"
#include "abic/abic_probe.hpp"
#include "batch/conversion_steps.h"
#include "batch/cpu_count.h"
#include "batch/input_file.h"
#include "batch/output_names.h"
#include "batch/size_manifest.h"
#include "cli/command_line.h"
#include "decode/decoded_rows.h"
#include "decode/size_mismatch.h"
#include "decode/stream_sniff.h"
#include "decode/tiff_document.h"
#include "formats/image_format.h"
#include "formats/png_writer.h"
#include "formats/pnm_writer.h"
#include "formats/source_image.h"
#include "formats/tiff_writer.h"
#include "probe/search_progress.h"

namespace abic_tool {
namespace {

// Where each file's size comes from.
enum class size_source { given, width, search, manifest };

// Filled once by run() and shared as const by the jobs. The source tells which of size, width and
// manifest holds a value. The manifest is not owned: it lives in run()'s frame and must outlast
// the jobs.
struct decode_settings {
  size_source source = size_source::given;
  image_size size;         // given
  std::int32_t width = 0;  // width
  const size_manifest* manifest = nullptr;
  std::string manifest_path;
  // --gray: the mode when given; with a width or a search, take the gray reading.
  bool gray = false;
  abic::pixel_format mode = abic::pixel_format::bilevel;
  // An output directory and no --format: PBM or PGM by each file's mode.
  bool extension_by_mode = false;
  unsigned search_threads = 0;
  bool search_progress = false;
  // Unset: from the output's name, PBM or PGM when it names no format.
  std::optional<image_format> format;
  bool strict = false;
  bool force = false;
  read_limits limits;
  // --dpi: for PNG and TIFF, before a manifest's; not known: none written
  image_resolution resolution;
};

std::string mode_name(abic::pixel_format mode) {
  return mode == abic::pixel_format::bilevel ? "bi-level" : "gray";
}

status write_image(image_format format, image_rows& image, const image_resolution& resolution,
                   byte_output& out) {
  switch (format) {
    case image_format::png:
      return write_png(image, out, resolution);
    case image_format::tiff:
      return write_tiff(image, out, resolution);
    case image_format::pnm:
      break;
  }
  // PNM takes no resolution. run() refuses --dpi for it, but one that comes from a manifest is
  // simply dropped here.
  return write_pnm(image, out);
}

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

// What choose_size settles for one stream. A size from the manifest leaves proved false, because
// it is tested against the stream only later, in decode_one.
struct chosen_size {
  std::int32_t width = 0;
  std::int32_t height = 0;
  abic::pixel_format mode = abic::pixel_format::bilevel;
  bool proved = false;          // by the search before the decode
  image_resolution resolution;  // the manifest's
};

// The best proved reading, the gray one when --gray asks for it.
std::optional<abic::size_candidate> best_proved(const std::vector<abic::size_candidate>& found,
                                                bool gray) {
  // The first match wins, so the order of the candidates decides. Without --gray a proved gray
  // reading is accepted too, and its format becomes the mode of the decode.
  for (const abic::size_candidate& c : found) {
    if (c.proved && (!gray || c.format == abic::pixel_format::gray4)) return c;
  }
  return std::nullopt;
}

status not_in_manifest(const decode_settings& settings) {
  return status::failure("not in the size manifest " + settings.manifest_path +
                         ": give its size with --size, --width or --size auto");
}

// What the command line or the manifest already rules out, before a byte
// is read: the read is bounded by what the size can hold, so an absurd size
// would otherwise let /dev/zero run on for gigabytes first.
status check_size_before_reading(const file_job& job, const decode_settings& settings) {
  // A width alone or a search gives no size to check yet; for these decode_one applies the same
  // limit after choose_size.
  switch (settings.source) {
    case size_source::given:
      return within_decode_limit(settings.size.width, settings.size.height,
                                 settings.limits.max_pixels);
    case size_source::manifest:
      if (const auto entry = settings.manifest->find(job.input)) {
        return within_decode_limit(entry->width, entry->height, settings.limits.max_pixels);
      }
      return not_in_manifest(settings);
    case size_source::width:
    case size_source::search:
      break;
  }
  return status::ok();
}

status choose_size(const file_job& job, std::span<const std::uint8_t> stream,
                   const decode_settings& settings, chosen_size& chosen) {
  // Carries its own leading space, so that the messages read "no gray height" or "no height".
  const std::string mode_asked = settings.gray ? " gray" : "";
  switch (settings.source) {
    case size_source::given:
      chosen = {settings.size.width, settings.size.height, settings.mode, false, {}};
      return status::ok();
    case size_source::manifest: {
      const auto entry = settings.manifest->find(job.input);
      if (!entry) return not_in_manifest(settings);
      chosen = {entry->width, entry->height, entry->format, false, entry->resolution};
      return status::ok();
    }
    // Handled as a search over a single width. A candidate must be proved, so a width that fits no
    // height is refused and never decoded on a guess.
    case size_source::width: {
      abic::size_search_options options;
      options.widths = {settings.width};
      options.threads = 1;
      const auto best = best_proved(abic::find_size(stream, options), settings.gray);
      if (!best) {
        return status::failure(
            "no" + mode_asked + " height with width " + std::to_string(settings.width) +
            " reproduces the stream (re-encodes to its very bytes): the width is wrong, or the "
            "stream is cut short, damaged or written by another coder; abic probe " +
            job.input + " searches the widths; nothing written");
      }
      chosen = {best->width, best->height, best->format, true, {}};
      return status::ok();
    }
    case size_source::search: {
      abic::size_search_options options;
      options.threads = settings.search_threads;
      // Must stay alive until find_size returns, since the search calls back into it.
      search_progress progress(job.name, settings.search_progress);
      options.progress = progress.callback();
      const auto found = abic::find_size(stream, options);
      progress.end();
      const auto best = best_proved(found, settings.gray);
      if (!best) {
        return status::failure(
            "no" + mode_asked +
            " size reproduces the stream (re-encodes to its very bytes): it is cut "
            "short, damaged or written by another coder, or its width lies "
            "outside the usual page widths and 400 to 5200 (abic probe -v " +
            job.input + " tells more); nothing written");
      }
      // Re-encoding proves nothing for a blank image: 1728x100 and 864x200 both hold 172800 white
      // pels. With --width this test is not needed, because the width is already settled.
      if (best->evidence.black_pels == 0) {
        return status::failure(
            "the stream codes a blank image, which every size of as many pels fits: give "
            "--size or --width; nothing written");
      }
      chosen = {best->width, best->height, best->format, true, {}};
      return status::ok();
    }
  }
  // Reached only if the source is none of the four values above.
  return status::failure("no size");
}

// The most stream bytes worth reading before the size is known: a decode
// of the largest image allowed, in gray (4 lines a row).
std::uint64_t longest_stream_before_size(const decode_settings& settings, const file_job& job) {
  // Called before the read, so it can use only the settings and the manifest. The result caps how
  // much of an endless or oversized input is taken in.
  const std::uint64_t pixels = settings.limits.max_pixels;
  switch (settings.source) {
    case size_source::given:
      return longest_stream_bytes(settings.size.width, settings.size.height, settings.mode);
    case size_source::manifest:
      if (const auto entry = settings.manifest->find(job.input)) {
        return longest_stream_bytes(entry->width, entry->height, entry->format);
      }
      return 0;  // refused before reading: not in the manifest
    case size_source::width: {
      // The default limit of 1073741824 pixels at width 1728 allows 621378 rows. A width above the
      // limit would divide to 0, so at least one row is kept. The cap of 536870911 rows lets the 4
      // lines of each gray row still be counted in 32 bits: 4 times that is 2147483644.
      const std::uint64_t rows =
          std::max<std::uint64_t>(1, pixels / static_cast<std::uint64_t>(settings.width));
      return longest_stream_bytes(settings.width,
                                  static_cast<std::int32_t>(std::min<std::uint64_t>(
                                      rows, std::numeric_limits<std::int32_t>::max() / 4)),
                                  abic::pixel_format::gray4);
    }
    case size_source::search:
      break;
  }
  // With no width known, the limit is laid out as a column one pel wide, one row for each pixel.
  // The default of 2^30 pixels exceeds the cap and is cut to 536870911 rows.
  return longest_stream_bytes(1,
                              static_cast<std::int32_t>(std::min<std::uint64_t>(
                                  pixels, std::numeric_limits<std::int32_t>::max() / 4)),
                              abic::pixel_format::gray4);
}

// Runs for several files at once, so it changes nothing but its own locals and the reporter.
// Errors are reported here and the caller gets only the outcome. The checks go from cheap to
// costly, and no output is opened before the size is settled.
job_outcome decode_one(const file_job& job, const decode_settings& settings, reporter& report) {
  auto fail = [&](const status& why) {
    report.error(job.name, why.message());
    return job_outcome::failed;
  };
  file_job target_job = job;
  // An output named *.abic is most likely a second stream meant as input.
  const status target = check_target(job, settings.force,
                                     [](const std::string& path, const std::uint8_t*, std::size_t) {
                                       return is_abic_name(path);
                                     });
  if (!target.is_ok()) return fail(target);
  // With --force neither this test of the output's name nor the sniff of the input below takes
  // place.
  if (!settings.force) {
    if (status named = check_image_output_name(job.output); !named.is_ok()) return fail(named);
  }

  if (status s = check_size_before_reading(job, settings); !s.is_ok()) return fail(s);
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::uint8_t> stream;
  if (status read = read_input_file(job.input, stream, longest_stream_before_size(settings, job));
      !read.is_ok()) {
    return fail(read);
  }
  // Comes before the size is chosen, so that a PNG or PDF given by mistake is named as such and
  // does not end in a vain search or a garbled image.
  if (!settings.force) {
    if (const auto other = sniff_not_a_stream(stream, job.input)) {
      return fail(status::failure(other->what + ", not an ABIC stream: nothing written; " +
                                  other->advice + " (--force decodes it as a stream anyway)"));
    }
  }
  chosen_size chosen;
  if (status s = choose_size(job, stream, settings, chosen); !s.is_ok()) return fail(s);
  // For a width or a search this is the first time the size is known. For a given size or a
  // manifest's it repeats the earlier check.
  if (status s = within_decode_limit(chosen.width, chosen.height, settings.limits.max_pixels);
      !s.is_ok()) {
    return fail(s);
  }
  const std::string size = std::to_string(chosen.width) + "x" + std::to_string(chosen.height);
  // The size is printed in the form of the options, so the user can give it next time and spare
  // the search.
  if (chosen.proved) {
    report.note(job.name, "decoded with " +
                              size_option_text(chosen.width, chosen.height, chosen.mode) +
                              " (proved by re-encoding)");
  }

  // What must hold for anything to be written: with a manifest, the size
  // reproduces the stream; with --strict, the stream ends where the image
  // does (zero padding after an exact image included).  A failure's
  // message, or nothing.
  const bool must_hold = settings.strict || settings.source == size_source::manifest;
  auto refusal = [&](const abic::decode_report& r) -> std::optional<std::string> {
    // A manifest's size is held to more than --strict asks: the stream must end exactly and also
    // re-encode to the same bytes. The exact end is tested first, which spares the re-encoding
    // when it fails. This branch always returns, so the test below it serves --strict without a
    // manifest.
    if (settings.source == size_source::manifest) {
      if (r.ends_exactly && stream_reencodes(stream, chosen.width, chosen.height, chosen.mode)) {
        return std::nullopt;
      }
      // The causes are tried in order: too few bytes, then bytes left over. Only when neither
      // holds is the re-encoding itself to blame.
      const std::string why =
          r.ran_short() ? "the stream ends before the image does"
          : r.left_bytes_unused()
              ? "the image leaves " + std::to_string(r.bytes_unused) + " bytes of the stream unused"
              : "the image does not re-encode to the stream";
      return "the manifest's size " + size_option_text(chosen.width, chosen.height, chosen.mode) +
             " does not reproduce the stream (" + why + "); nothing written";
    }
    if (const auto m =
            find_size_mismatch(stream, r, chosen.width, chosen.height, chosen.mode, job.input)) {
      return m->message + "; nothing written (--strict)";
    }
    return std::nullopt;
  };
  // Only when needed: it looks for the size the stream's end gives.
  auto strict_short = [&] {
    return short_stream_message(stream, chosen.width, chosen.height, chosen.mode, job.input) +
           "; nothing written (--strict)";
  };
  // Standard output cannot be taken back: the stream is checked whole first.
  if (must_hold && job.output == "-") {
    // This pass decodes without writing, and the decode further down starts again from a fresh
    // decoded_rows. Standard output thus costs two decodes whenever the size must hold; a file
    // needs one, because it can still be dropped before its commit.
    decoded_rows check(stream, chosen.width, chosen.height, chosen.mode, settings.strict);
    if (!stream_holds_image(check)) {
      return fail(status::failure(settings.strict ? strict_short() : *refusal(check.report())));
    }
    if (const auto why = refusal(check.report())) return fail(status::failure(*why));
  }

  // The plan named the file before its mode was known, so "page.pbm" becomes "page.pgm" once the
  // stream turns out gray. Only target_job changes; job keeps the planned name.
  if (settings.extension_by_mode && chosen.mode == abic::pixel_format::gray4 &&
      target_job.output.size() >= 4 &&
      target_job.output.compare(target_job.output.size() - 4, 4, ".pbm") == 0) {
    target_job.output.replace(target_job.output.size() - 4, 4, ".pgm");
    // The first check saw only the .pbm name, so the new one has to pass too. The test for names
    // ending in .abic has nothing left to find here, hence the constant false.
    if (status t = check_target(
            target_job, settings.force,
            [](const std::string&, const std::uint8_t*, std::size_t) { return false; });
        !t.is_ok()) {
      return fail(t);
    }
  }
  // Looks at target_job, whose extension may just have changed. --format comes first, then the
  // extension, then PNM, which is also what standard output gets without --format.
  const image_format format =
      settings.format.value_or(image_format_of_path(target_job.output).value_or(image_format::pnm));
  decoded_rows rows(stream, chosen.width, chosen.height, chosen.mode, settings.strict);
  // An explicit --dpi overrides the manifest's value.
  const image_resolution& resolution =
      settings.resolution.known() ? settings.resolution : chosen.resolution;
  // Keeps the reason for a refusal outside the callback. The callback also returns it as a
  // failure, but only this copy tells a refused stream from an output that could not be written.
  std::optional<std::string> refused;
  const status written = write_output(target_job, [&](byte_output& out) {
    if (status s = write_image(format, rows, resolution, out); !s.is_ok()) return s;
    // A file is committed only now: refused, it is never written.
    if (must_hold && job.output != "-") refused = refusal(rows.report());
    return refused ? status::failure(*refused) : status::ok();
  });
  // These tests depend on their order. A strict decode that stops short also makes the write fail,
  // so the causes that lie in the stream are looked at first and reported under the input's name.
  // What is left concerns the output and is reported under that.
  if (rows.stopped_short()) return fail(status::failure(strict_short()));
  if (refused) return fail(status::failure(*refused));
  if (!written.is_ok()) {
    report.error(output_subject(target_job), written.message());
    return job_outcome::failed;
  }
  const abic::decode_report& decoded = rows.report();

  job_outcome outcome = job_outcome::done;
  // When the size had to hold, a mismatch has already ended the job above. Otherwise the image
  // stays written and the disagreement only lowers the outcome to a warning.
  if (!must_hold) {
    if (const auto mismatch = find_size_mismatch(stream, decoded, chosen.width, chosen.height,
                                                 chosen.mode, job.input)) {
      report.warning(job.name, mismatch->message);
      outcome = job_outcome::done_with_warning;
    }
  }
  // For --verbose: bytes in the stream, bytes the decode used, then the size, mode and format
  // written. The time counts from just before the read, so it includes a search.
  report.detail(job.name, std::to_string(stream.size()) + " bytes ABIC (" +
                              std::to_string(decoded.bytes_consumed) + " used) -> " + size + " " +
                              mode_name(chosen.mode) + " " + format_name(format, chosen.mode) +
                              " in " + seconds_since(start));
  return outcome;
}

// -o doc.tif: the streams as the pages of one TIFF, each page's size from
// --size or the manifest.
int decode_document(const batch_options& batch, const std::string& format_option,
                    const decode_settings& settings) {
  // The document's name already says TIFF, so another --format can only conflict with it. These
  // usage errors are thrown before any stream is opened.
  if (settings.format && *settings.format != image_format::tiff) {
    throw usage_error("--format " + format_option + " contradicts the document " +
                      batch.output_dir + ", a TIFF of one page a stream");
  }
  // The pages are listed with their sizes before any stream is read, which a width or a search
  // cannot provide.
  if (settings.source == size_source::width || settings.source == size_source::search) {
    throw usage_error("a document's pages take their sizes from --size WxH or --sizes FILE");
  }
  if (batch.files.empty()) throw usage_error("--output-dir needs at least one INPUT file");
  reporter report({batch.quiet, batch.verbose, false});
  std::vector<document_page> pages;
  for (const std::string& input : batch.files) {
    document_page page{input, settings.size.width, settings.size.height, settings.mode,
                       settings.resolution};
    // The values of --size and --gray set above are replaced by those of the manifest. One stream
    // missing from it ends the whole document with status 1, before decoding begins.
    if (settings.source == size_source::manifest) {
      const auto entry = settings.manifest->find(input);
      if (!entry) {
        report.error(input, "not in the size manifest " + settings.manifest_path +
                                ": the document is not written");
        return 1;
      }
      page.width = entry->width;
      page.height = entry->height;
      page.mode = entry->format;
      // The page starts with the --dpi value; the manifest's only fills the gap when none was
      // given.
      if (!page.resolution.known()) page.resolution = entry->resolution;
    }
    pages.push_back(page);
  }
  return decode_tiff_document(
      pages, batch.output_dir,
      {settings.strict, settings.force, settings.source == size_source::manifest, settings.limits},
      report);
}

}  // namespace

// CLI11 keeps references to the members bound here and fills them while parsing. The object must
// therefore stay at the same address until the parse is over and run() has been called.
decode_command::decode_command(CLI::App& parent) {
  command_ = parent.add_subcommand("decode", "Decode a bare ABIC stream to PBM, PGM, PNG or TIFF");
  command_->footer(
      "Synopsis:\n"
      "  abic decode --size WxH [--gray] [OPTIONS] [INPUT|- [OUTPUT|-]]\n"
      "  abic decode --width W | --size auto [--gray] [OPTIONS] [INPUT|- [OUTPUT|-]]\n"
      "  abic decode --sizes FILE [OPTIONS] INPUT... --output-dir DIR\n"
      "\n"
      "A stream records neither size nor mode: give the --size (and --gray)\n"
      "that encode printed, or the manifest that encode --sizes wrote, which\n"
      "holds each stream's size and mode.  --width W reads the height from\n"
      "where the stream ends; --size auto searches the widths as abic probe\n"
      "does; both prove the size by re-encoding, as a manifest's size is\n"
      "proved, and refuse when the proof fails.\n"
      "\n"
      "The output format comes from --format, else from OUTPUT's extension\n"
      "(.pbm .pgm .pnm .png .tif .tiff), else PBM for bi-level and PGM for\n"
      "gray.  Bi-level: 1 is black (PBM as is, PNG 1-bit gray, TIFF CCITT G4\n"
      "MinIsWhite).  Gray: 0 black ... 15 white (PGM maxval 15, PNG and TIFF\n"
      "4-bit).  --dpi, or a manifest's dpi= field, records the resolution in\n"
      "PNG and TIFF.  -o NAME.tif writes every stream as a page of one TIFF.\n\n"
      "A stream that ends before the image does still gives a full image,\n"
      "whose last rows are guesses; one that the image leaves bytes of unused\n"
      "was given too small a size (too few rows, or a gray stream without\n"
      "--gray).  Both warn, saying the size the stream's end gives when it\n"
      "finds one; --strict makes them errors.  An image, PDF or other file\n"
      "that is plainly no stream is refused unless --force is given.\n\n"
      "Examples:\n"
      "  abic decode --size 1728x2376 page.abic page.png\n"
      "  abic decode --width 1728 fax.abic - | pnmtops > page.ps\n"
      "  abic decode --sizes out/sizes.tsv -o pages/ out/*.abic\n"
      "  abic decode --sizes sizes.tsv -o doc.tif doc-1.abic doc-2.abic");
  add_batch_options(*command_, batch_);
  auto* size =
      command_
          ->add_option("-s,--size", size_, "the image's size, as encode printed it; auto: search")
          ->type_name("WxH|auto")
          ->check(CLI::Validator(
              [](std::string& text) {
                return text == "auto" || parse_image_size(text)
                           ? std::string()
                           : std::string(
                                 "expected WIDTHxHEIGHT, each 1 to "
                                 "2147483647, such as 1728x2376, or auto");
              },
              ""));
  // At the largest width allowed, 2147483640, adding 7 still gives 2147483647, the top of a 32-bit
  // signed integer.
  auto* width = command_
                    ->add_option("-w,--width", width_,
                                 "the width is known: the height comes from the stream's end")
                    ->type_name("W")
                    ->check(whole_number(1, std::numeric_limits<std::int32_t>::max() - 7,
                                         "a width in pels from 1 to 2147483640"))
                    ->excludes(size);
  // Together with the exclusion on --width this leaves at most one source for the size. That one
  // of them is given at all is tested in run().
  auto* sizes =
      command_
          ->add_option("--sizes", sizes_,
                       "take each stream's size and mode from this manifest (encode --sizes)")
          ->type_name("FILE")
          ->excludes(size)
          ->excludes(width);
  // Excluded with a manifest because each entry there brings its own mode.
  command_->add_flag("-g,--gray", gray_, "the stream codes 16 gray levels")->excludes(sizes);
  // The check accepts any case but does not rewrite the text, so format_ may arrive as "PNG".
  command_->add_option("--format", format_, "output format: pbm, pgm, pnm, png or tiff")
      ->type_name("FMT")
      ->check(CLI::IsMember({"pbm", "pgm", "pnm", "png", "tif", "tiff"}, CLI::ignore_case));
  command_
      ->add_option("--dpi", dpi_, "the resolution to record in a PNG or TIFF, as encode printed it")
      ->type_name("X[xY]")
      ->check(CLI::Validator(
          [](std::string& text) {
            return parse_resolution(text) ? std::string()
                                          : "expected dots per inch, X or XxY, each 1 to " +
                                                std::to_string(max_dpi) + ", such as 204x196";
          },
          ""));
  command_->add_flag("--strict", strict_,
                     "fail, writing nothing, when the stream and the size disagree");
}

// Works in three stages: settle where sizes come from, refuse options that contradict each other,
// then start the jobs. Contradictions are thrown as usage_error, so they surface before any stream
// is read.
int decode_command::run() {
  decode_settings settings;
  // Declared in this frame because settings only points to it; it stays valid while the jobs run
  // below.
  size_manifest manifest;
  if (!sizes_.empty()) {
    if (status read = size_manifest::read(sizes_, manifest); !read.is_ok()) {
      throw usage_error(read.message());
    }
    settings.source = size_source::manifest;
    settings.manifest = &manifest;
    settings.manifest_path = sizes_;
  } else if (width_ > 0) {
    // The option's check refuses 0, so a width above 0 means that --width was given.
    settings.source = size_source::width;
    settings.width = width_;
  } else if (size_ == "auto") {
    settings.source = size_source::search;
  } else if (!size_.empty()) {
    // The option's check has already parsed this text, so there is a value to take. The same holds
    // for --dpi below.
    settings.size = *parse_image_size(size_);
  } else {
    throw usage_error("give the size: --size WxH, --width W, --size auto or --sizes FILE");
  }
  settings.gray = gray_;
  // Counts as the mode only when the size is given too. A width or a search takes the mode of the
  // proved reading, and a manifest that of its entry.
  settings.mode = gray_ ? abic::pixel_format::gray4 : abic::pixel_format::bilevel;
  if (!format_.empty()) settings.format = image_format_named(format_);
  settings.strict = strict_;
  settings.force = batch_.force;
  settings.limits.max_pixels = batch_.max_pixels;
  if (!dpi_.empty()) settings.resolution = *parse_resolution(dpi_);
  // The mode is open only when it comes from the stream or the manifest. With --size or --gray the
  // extension can be planned right away and must not be changed later.
  settings.extension_by_mode = !settings.format && !batch_.output_dir.empty() &&
                               settings.source != size_source::given && !gray_;

  // -o doc.tif: every stream a page of one TIFF, rather than a folder.
  if (!batch_.output_dir.empty() && names_tiff_document(batch_.output_dir)) {
    return decode_document(batch_, format_, settings);
  }

  // Without --format the planned extension is that of PNM for the mode known so far. decode_one
  // may still turn .pbm into .pgm.
  const image_format batch_format = settings.format.value_or(image_format::pnm);
  const std::vector<file_job> jobs =
      plan_jobs(batch_, std::string(image_format_extension(batch_format, gray_)));
  if (settings.source == size_source::manifest) {
    for (const file_job& job : jobs) {
      if (job.input == "-") {
        throw usage_error("--sizes names streams by their files: standard input has no name");
      }
    }
  }
  // Applies to a single named output. A name ending in .abic passes here and meets check_target in
  // decode_one, which treats it as a likely second input.
  if (!settings.format && batch_.output_dir.empty() && jobs[0].output != "-" &&
      !is_abic_name(jobs[0].output)) {
    const std::string& output = jobs[0].output;
    const std::size_t slash = output.find_last_of('/');
    const std::size_t dot = output.find_last_of('.');
    // The dot must lie in the last part of the path and not open it. In "scans.d/page" the dot at
    // 5 comes before the slash at 7, so there is no extension and PNM is written; "out/page.jpg"
    // has one that names no known format and is refused.
    const bool has_extension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    if (has_extension && !image_format_of_path(output)) {
      throw usage_error("cannot tell the format from the name " + output +
                        ": use --format pbm, pgm, png or tiff");
    }
  }
  // With an output directory the empty name yields no format, so --dpi then needs an explicit
  // --format png or tiff.
  if (settings.resolution.known() &&
      settings.format.value_or(image_format_of_path(batch_.output_dir.empty() ? jobs[0].output : "")
                                   .value_or(image_format::pnm)) == image_format::pnm) {
    throw usage_error("--dpi: PBM and PGM record no resolution; write PNG or TIFF");
  }
  // The mode is known before any file is read unless each file's comes
  // from the manifest.
  if (!batch_.force && settings.source != size_source::manifest) {
    // An output directory gives no single name to test, so "-" stands in and only --format can
    // contradict the mode.
    const std::string named = batch_.output_dir.empty() ? jobs[0].output : "-";
    if (const auto contradiction = decode_format_contradiction(format_, named, gray_)) {
      throw usage_error(*contradiction + " (--force writes it all the same)");
    }
  }
  // A search runs on every core for one file; a batch already runs files side by side.
  const unsigned cores = usable_cpu_count();
  // The default of 0 jobs means one thread for each usable core.
  const unsigned file_threads = batch_.jobs > 0 ? static_cast<unsigned>(batch_.jobs) : cores;
  // Shares the cores among the files running side by side: 16 cores with -j 4 give each search 4
  // threads. With 4 cores and -j 8 the division gives 0, which is raised to 1.
  settings.search_threads = jobs.size() == 1 ? cores : std::max(1u, cores / file_threads);
  // Only a lone file shows how its search advances; several searches at once would write over each
  // other on the terminal.
  settings.search_progress = jobs.size() == 1 && !batch_.quiet && search_progress::terminal();
  reporter report({batch_.quiet, batch_.verbose, wants_progress_bar(batch_)});
  // The callback holds settings by reference, which works because run_jobs returns its exit status
  // only when the batch is over.
  return run_jobs(jobs, batch_, report,
                  [&](const file_job& job, reporter& r) { return decode_one(job, settings, r); });
}

}  // namespace abic_tool
