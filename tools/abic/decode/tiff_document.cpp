/*
 * Turns a list of ABIC streams into one TIFF with a page for each stream. Names and targets are
 * checked first, then each page gets its stream read whole and a row decoder built over it. The
 * TIFF writer pulls rows from those decoders inside write_output, so decoding and writing advance
 * together. What the decoders recorded is then used to choose the error or warning, and the result
 * is 0, or 1 after a reported error.
 */
#include "decode/tiff_document.h"

#include <sys/stat.h>

#include <memory>
#include <optional>

#include "batch/conversion_steps.h"
#include "batch/input_file.h"
#include "batch/output_names.h"
#include "decode/decoded_rows.h"
#include "decode/size_mismatch.h"
#include "formats/image_format.h"
#include "formats/tiff_writer.h"

namespace abic_tool {

// A directory that already exists stays a directory even when its name ends like a TIFF's. When
// stat fails, as for a name not there yet, the name counts as a document.
bool names_tiff_document(const std::string& output_dir) {
  if (image_format_of_path(output_dir) != image_format::tiff) return false;
  struct stat info {};
  return ::stat(output_dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode);
}

int decode_tiff_document(const std::vector<document_page>& pages, const std::string& output,
                         const document_settings& settings, reporter& report) {
  // The list must hold at least one page, because front() has no meaning on an empty one.
  const file_job job{pages.front().input, output, output};
  auto fail = [&](const std::string& file, const std::string& why) {
    report.error(file, why);
    return 1;
  };
  if (!settings.force) {
    if (status named = check_image_output_name(output); !named.is_ok()) {
      return fail(output, named.message());
    }
  }
  for (const document_page& page : pages) {
    if (page.input == "-")
      return fail("stdin", "standard input (-) cannot be a page of a document");
    const file_job page_job{page.input, output, page.input};
    if (status target = check_target(page_job, settings.force,
                                     [](const std::string& path, const std::uint8_t*, std::size_t) {
                                       return is_abic_name(path);
                                     });
        !target.is_ok()) {
      return fail(page.input, target.message());
    }
  }

  // The streams are held whole (they are small); each page's pixels are
  // decoded a row at a time as the writer takes them.
  std::vector<std::vector<std::uint8_t>> streams(pages.size());
  // The decoders are held by pointer because page_rows keeps their raw addresses, which must stay
  // valid while this vector grows.
  std::vector<std::unique_ptr<decoded_rows>> rows;
  std::vector<tiff_page> page_rows;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const document_page& page = pages[i];
    // The size is tested before the stream is read, so an oversized page costs no input.
    if (status s = within_decode_limit(page.width, page.height, settings.limits.max_pixels);
        !s.is_ok()) {
      return fail(page.input, s.message());
    }
    const std::uint64_t longest = longest_stream_bytes(page.width, page.height, page.mode);
    if (status read = read_input_file(page.input, streams[i], longest); !read.is_ok()) {
      return fail(page.input, read.message());
    }
    rows.push_back(std::make_unique<decoded_rows>(streams[i], page.width, page.height, page.mode,
                                                  settings.strict));
    page_rows.push_back({rows.back().get(), page.resolution});
  }

  // Set to the index of a page that fails its proof; the "unproved" status below merely makes
  // write_output fail, and its text is replaced by a fuller message.
  std::optional<std::size_t> unproved;
  const status written = write_output(job, [&](byte_output& out) {
    if (status s = write_tiff_pages(page_rows, out); !s.is_ok()) return s;
    // The file is committed only now: a page whose size fails its proof
    // leaves none.
    for (std::size_t i = 0; settings.prove && i < pages.size(); ++i) {
      // The decoder's own report is the cheaper test and comes first, so a stream that does not
      // end exactly is never coded again.
      if (!rows[i]->report().ends_exactly ||
          !stream_reencodes(streams[i], pages[i].width, pages[i].height, pages[i].mode)) {
        unproved = i;
        return status::failure("unproved");
      }
    }
    return status::ok();
  });
  // The particular causes come before written, which would give only a general message for the
  // same failure.
  if (unproved) {
    const document_page& page = pages[*unproved];
    return fail(page.input, "the manifest's size " +
                                size_option_text(page.width, page.height, page.mode) +
                                " does not reproduce the stream; nothing written");
  }
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (rows[i]->stopped_short()) {
      return fail(pages[i].input,
                  "the stream is shorter than its page needs; nothing written (--strict)");
    }
  }
  if (!written.is_ok()) return fail(output, written.message());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // The file exists by now, so a short page earns a warning, and i + 1 gives the page number
    // counted from 1.
    if (rows[i]->report().ran_short()) {
      report.warning(pages[i].input,
                     "the stream is shorter than a " + std::to_string(pages[i].width) + "x" +
                         std::to_string(pages[i].height) + " image needs: the last rows of page " +
                         std::to_string(i + 1) + " of " + output + " are guesses");
    }
  }
  report.detail(output, std::to_string(pages.size()) + " pages written");
  return 0;
}

}  // namespace abic_tool
