/*
 * Finds the width, height and pixel format at which a bare stream decodes and re-encodes to the
 * same bytes, and prints them as options for decode. The constructor ties the command line options
 * to members, so run() may be called only after the parser has filled them. run() turns those
 * members into search settings, reads the whole input into memory, passes both to abic::find_size
 * and splits the candidates into proved sizes and partial readings. Proved sizes go to standard
 * output through print_answer, while messages go through the reporter. A bad width list leaves as
 * a usage_error, which main turns into its own exit status.
 */
#include "cli/probe_command.h"

#include <unistd.h>

#include <cstdio>
#include <thread>
#include <vector>

#include "abic/abic_probe.hpp"
#include "batch/cpu_count.h"
#include "batch/file_batch.h"
#include "batch/input_file.h"
#include "batch/reporter.h"
#include "batch/standard_output_guard.h"
#include "cli/command_line.h"
#include "decode/size_mismatch.h"
#include "probe/search_progress.h"
#include "probe/width_list.h"

namespace abic_tool {
namespace {

constexpr int exit_found = 0;
// Also returned when the input cannot be read or is too short to search. The value 2 stays
// reserved for the usage errors that main reports.
constexpr int exit_not_found = 1;

// Rounds to the given number of decimals: fixed(0.956, 2) gives "0.96". snprintf bounds the result
// to 31 characters, so a huge value would be cut instead of overrunning the buffer.
std::string fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// The answers go to standard output, which the tool keeps for its
// products; messages go to standard error.
void print_answer(const std::string& line) {
  const std::string text = line + "\n";
  std::size_t done = 0;
  // write() may accept only part of the text. If it takes 10 of 30 bytes, the next turn starts at
  // offset 10 with 20 left.
  while (done < text.size()) {
    const ssize_t wrote =
        ::write(image_output_descriptor(), text.data() + done, text.size() - done);
    if (wrote <= 0) return;
    done += static_cast<std::size_t>(wrote);
  }
}

// Expects a proved candidate, since the text claims an exact match. A bilevel reading is judged by
// the correlation of its own lines; other formats use the figures measured on bit planes, for
// example "line correlation 0.93, last bit plane 1.8x as busy as the first".
std::string describe(const abic::size_candidate& r) {
  std::string text = "reproduces the stream exactly; line correlation ";
  if (r.format == abic::pixel_format::bilevel) {
    text += fixed(r.evidence.line_correlation, 2);
  } else {
    text += fixed(r.evidence.plane_line_correlation, 2) + ", last bit plane " +
            fixed(r.evidence.plane_busyness, 1) + "x as busy as the first";
  }
  return text;
}

// Only 1 takes the singular, so an empty input reads "0 bytes".
std::string count_text(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// CLI11 keeps references to the members bound below and writes to them during the parse, so this
// object must stay at the same address until parsing is over. The parent app owns the subcommand
// that command_ points to.
probe_command::probe_command(CLI::App& parent) {
  command_ = parent.add_subcommand(
      "probe", "Find the --size (and --gray) of a bare ABIC stream whose size was lost");
  command_->footer(
      "Synopsis:\n"
      "  abic probe [OPTIONS] INPUT|-\n"
      "  abic probe --width W [OPTIONS] INPUT|-\n"
      "\n"
      "A stream records no size, but it marks its own end: decoded with its\n"
      "true width, it runs out right after the last pel of a whole number of\n"
      "lines, and those lines re-encode to the very same bytes.  probe tries\n"
      "widths, keeps the sizes that pass that proof, and prints each as the\n"
      "options to give decode, most image-like first (line correlation: how\n"
      "alike neighbouring lines are).  A height that is a multiple of 4 can\n"
      "also be a gray image of a quarter as many rows; the gray reading comes\n"
      "first when its bit planes look like a picture's.\n"
      "\n"
      "Without --width it tries the usual page widths (fax 1728, 2048, 2432;\n"
      "A5 to A3 and Letter at 72 to 600 dpi), then every width from 400 to\n"
      "5200, on every core.  Cost: a wrong width decodes noise and is set\n"
      "aside as soon as it falls behind, so a scan costs about as much as\n"
      "decoding the stream's first kilobytes a few thousand times: under a\n"
      "second on 4 cores for an A4 page at 300 dpi, text or halftone.\n"
      "Images as incompressible as noise, and streams that no width\n"
      "reproduces, can take ten to a hundred times as long, and\n"
      "--exhaustive longer still.  --width costs one decode.  On a terminal\n"
      "a scan that takes over a second shows its progress.\n"
      "\n"
      "It cannot work for a stream that was cut short or damaged, or written\n"
      "by a coder that ends its streams differently (padding, a shorter\n"
      "final byte): then no size reproduces it, probe says so, shows the best\n"
      "partial readings and exits with 1.  Widths below 9 pels leave the\n"
      "height open by a few lines (the stream's end is only known to within\n"
      "8 pels): give them with --width, which lists every height that fits.\n"
      "\n"
      "Examples:\n"
      "  abic probe page.abic\n"
      "  abic decode $(abic probe --best page.abic) page.abic page.png\n"
      "  abic probe --width 1728 fax.abic\n"
      "  abic probe --widths 5200-9000 big.abic");
  command_->add_option("input", input_, "the ABIC stream; - is standard input")
      ->type_name("INPUT")
      ->required();
  // The lower bound of 1 matters because run() takes a width of 0 to mean that the option was not
  // given. The upper bound, 2147483640, leaves room to add 7 without overflowing 32 bits.
  command_->add_option("-w,--width", width_, "the width is known: find the height")
      ->type_name("W")
      ->check(whole_number(1, std::numeric_limits<std::int32_t>::max() - 7,
                           "a width in pels from 1 to 2147483640"));
  // Kept as raw text here and parsed in run(). excludes() looks up --width by name, so that option
  // has to be registered first; the exclusion means run() never has to choose between the two.
  command_
      ->add_option("--widths", widths_,
                   "widths to try instead of the default, as ranges and single widths: "
                   "1700-2600,3508")
      ->type_name("LIST")
      ->excludes("--width");
  // The limit counts coded lines, not gray rows: 4000 lines allow a gray image of 1000 rows.
  command_
      ->add_option("--max-height", max_height_,
                   "give up on a width after N lines (a gray row takes 4); default 65536")
      ->type_name("N")
      ->check(whole_number(1, std::numeric_limits<std::int32_t>::max(),
                           "a number of lines from 1 to 2147483647"));
  command_->add_option("-j,--jobs", jobs_, "threads to use (0: one per core)")
      ->type_name("N")
      ->check(whole_number(0, 1024, "a number of threads from 1 to 1024, or 0 for one per core"));
  command_->add_flag("--exhaustive", exhaustive_,
                     "decode every width to the end of the stream, setting none aside");
  command_->add_flag("--first", first_,
                     "stop at the first size that reproduces the stream (usual widths come first)");
  command_->add_flag("--best", best_,
                     "print only the options of the best size, for use in a command line");
  command_->add_flag("-q,--quiet", quiet_, "print only the sizes, errors and warnings");
  command_->add_flag("-v,--verbose", verbose_, "also print what the widths tried came to");
}

// The width list is checked before any input is read, so a mistake in it is reported without
// consuming standard input.
int probe_command::run() {
  abic::size_search_options settings;
  // With neither option given, settings.widths is left as it was constructed, which selects the
  // default scan.
  if (width_ > 0) {
    settings.widths = {width_};
  } else if (!widths_.empty()) {
    const auto listed = parse_width_list(widths_);
    if (!listed) {
      throw usage_error("--widths " + widths_ +
                        ": expected ranges and single widths such as 1700-2600,3508");
    }
    // One narrow width refuses the whole list: a list holding 8 and 1728 is rejected. The message
    // spells out 9, so it must be changed together with end_margin.
    for (std::int32_t w : *listed) {
      if (w < abic::stream_end_probe::end_margin + 1) {
        throw usage_error("--widths " + widths_ +
                          ": widths below 9 cannot be scanned (the stream's end leaves "
                          "their height open); probe them one at a time with --width");
      }
    }
    settings.widths = *listed;
  }
  settings.exhaustive = exhaustive_;
  settings.max_lines = max_height_;
  settings.threads = jobs_ != 0 ? jobs_ : usable_cpu_count();
  settings.stop_at_first = first_;

  // --best counts as --quiet here, and it also turns off the progress display below.
  reporter report({quiet_ || best_, verbose_, false});
  const std::string name = input_ == "-" ? "(standard input)" : input_;
  std::vector<std::uint8_t> stream;
  if (status read = read_input_file(input_, stream); !read.is_ok()) {
    report.error(name, read.message());
    return exit_not_found;
  }
  if (stream.size() < 2) {
    report.error(name, "only " + count_text(stream.size(), "byte", "bytes") +
                           ": every ABIC stream has 2 or more");
    return exit_not_found;
  }

  // The callback handed to the settings belongs to this object, which therefore has to live until
  // find_size returns.
  search_progress progress(name, !quiet_ && !best_ && search_progress::terminal());
  settings.progress = progress.callback();
  abic::size_search_stats c;
  const std::vector<abic::size_candidate> found = abic::find_size(stream, settings, &c);
  // Ends the display before any message or answer below is printed.
  progress.end();
  std::vector<abic::size_candidate> readings;
  std::vector<abic::size_candidate> partial;
  // Each list keeps the order find_size returned, and the code below relies on that when it takes
  // readings.front() as the best size.
  for (const abic::size_candidate& r : found) (r.proved ? readings : partial).push_back(r);
  if (report.verbose()) {
    report.detail(name,
                  count_text(stream.size(), "byte", "bytes") + "; " +
                      count_text(c.widths, "width", "widths") + " in " + fixed(c.seconds, 2) +
                      " s on " + count_text(c.threads, "thread", "threads") + ": " +
                      std::to_string(c.at_line_end) + " ended at a line end, " +
                      std::to_string(c.reproduced) + " reproduced the stream, " +
                      std::to_string(c.inside_line) + " ran out inside a line, " +
                      std::to_string(c.set_aside_slow) + " fell behind, " +
                      std::to_string(c.set_aside_dense) + " turned into a dense pattern, " +
                      std::to_string(c.line_limit) + " reached --max-height" +
                      (c.second_pass ? "; the widths that fell behind were decoded again" : ""));
  }

  if (readings.empty()) {
    if (width_ > 0) {
      report.error(name, "no exact size with width " + std::to_string(width_) +
                             ": the stream does not end right after a whole line that "
                             "re-encodes to it; it is cut short or damaged, was written by "
                             "another coder, or " +
                             std::to_string(width_) + " is not its width");
    } else {
      const std::string tried =
          widths_.empty()
              ? "the usual page widths and " +
                    std::to_string(abic::size_search_options::default_first_width) + " to " +
                    std::to_string(abic::size_search_options::default_last_width)
              : widths_;
      // Both groups were dropped before the end of the stream, so they are what --exhaustive could
      // still add. With 40 slow and 2 dense widths the hint names 42; with none it is left out.
      const std::size_t set_aside = c.set_aside_slow + c.set_aside_dense;
      report.error(name,
                   "no exact size: none of the " + count_text(c.widths, "width", "widths") +
                       " tried (" + tried +
                       ") reproduces the stream; it is cut short or damaged, was written "
                       "by a coder that ends its streams differently, or its width lies "
                       "elsewhere (--widths)" +
                       (set_aside > 0 ? "; --exhaustive also decodes the " +
                                            count_text(set_aside, "width", "widths") + " set aside"
                                      : ""));
    }
    // A scan's partial readings are worth showing only where they stood out
    // from the noise that wrong widths decode.
    std::vector<abic::size_candidate> shown;
    for (const abic::size_candidate& p : partial) {
      if (p.stood_out) shown.push_back(p);
    }
    if (!shown.empty()) {
      report.warning(name, "best partial readings, not exact (the last rows are guesses):");
      for (const abic::size_candidate& p : shown) {
        // The height of a partial reading includes the line in which the stream ran out, hence the
        // minus one: height 100 with into_line 37 reads "99 whole lines, then the stream ends 37
        // pels into the next".
        report.warning(name, size_option_text(p.width, p.height, abic::pixel_format::bilevel) +
                                 ": " + std::to_string(p.height - 1) +
                                 " whole lines, then the stream ends " +
                                 std::to_string(p.into_line) + " pels into the next" +
                                 (report.verbose() && p.lead > 0
                                      ? " (" + fixed(p.lead, 1) +
                                            " times the pels per byte of the " + "reference widths)"
                                      : ""));
      }
    } else if (width_ == 0) {
      report.note(name, "no width stood out from the noise that wrong widths decode");
    }
    return exit_not_found;
  }

  // front() relies on the return above for an empty list. Leaving here also skips the notes below,
  // so a single line of options is printed.
  if (best_) {
    const abic::size_candidate& r = readings.front();
    print_answer(size_option_text(r.width, r.height, r.format));
    return exit_found;
  }
  // Without black pels only the total count of pels matters: 1728 by 100 and 864 by 200 both hold
  // 172800, so the sizes listed are not the only ones possible.
  if (readings.front().evidence.black_pels == 0) {
    report.note(name, "the stream codes a blank image: every size with as many pels fits it");
  }
  // Only --width can bring such a narrow width this far, since --widths refuses it above.
  if (width_ > 0 && width_ <= abic::stream_end_probe::end_margin) {
    report.note(name, "width " + std::to_string(width_) +
                          " is below 9: the stream's end fits more than one height, and each "
                          "size below reproduces the stream");
  }
  for (const abic::size_candidate& r : readings) {
    std::string option = size_option_text(r.width, r.height, r.format);
    // Pads the options so that the descriptions line up at column 26. Longer text still gets two
    // spaces, 30 characters growing to 32, so resize() never cuts anything off.
    option.resize(std::max<std::size_t>(option.size() + 2, 26), ' ');
    print_answer(option + describe(r));
  }
  return exit_found;
}

}  // namespace abic_tool
