// The C++ API prints nothing: every mode, on good, short, padded, damaged
// and refused input, with standard output and standard error (descriptors 1
// and 2) both captured.  The C entries keep their once-per-process warning,
// which the C++ API must neither print nor use up.
//
// All in one fresh child process: the warning's flag is process-wide, and a
// run that had printed it already would hide a print from the C++ API.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "abic/abic.h"
#include "abic/abic_probe.hpp"
#include "api_test_helpers.h"
#include "coder/bytestring.h"
#include "support/child_process.h"
#include "support/global_blocks.h"

namespace abic_test {
namespace {

using abic::pixel_format;

// Runs `body` with both descriptors captured; returns what reached either.
std::string printed_by(const std::function<void()>& body) {
  std::string err;
  const std::string out = capture_stdout([&] { err = capture_stderr(body); });
  return out + err;
}

// Runs `body`, swallowing what it throws: refusals must be silent too.
void quietly(const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception&) {
  }
}

struct api_mode {
  const char* what;
  std::function<void()> run;
};

// Every way into the API, each on the inputs that reach its unusual paths.
std::vector<api_mode> every_mode() {
  static const test_bitmap page = make_bitmap(53, 40, 7, 1, pattern::structured, 3);
  static const test_bitmap gray = make_bitmap(21, 12, 11, 4, pattern::structured, 5);
  static const bytes page_stream = abic::encode(view_of(page));
  static const bytes gray_stream = abic::encode(view_of(gray));
  static const bytes cut(page_stream.data(), page_stream.data() + page_stream.size() / 3);
  static const bytes gray_cut(gray_stream.data(), gray_stream.data() + gray_stream.size() / 2);
  static bytes padded = [] {
    bytes b = page_stream;
    b.resize(b.size() + 100, 0);
    return b;
  }();
  static const bytes tiny = {0x5A};
  const std::vector<const bytes*> streams = {&page_stream, &gray_stream, &cut,
                                             &gray_cut,    &padded,      &tiny};
  std::vector<api_mode> modes;
  modes.push_back({"encode", [] {
                     (void)abic::encode(view_of(page));
                     (void)abic::encode(view_of(gray));
                     quietly([] { (void)abic::encode({nullptr, 8, 8, 1, pixel_format::bilevel}); });
                   }});
  modes.push_back({"decode", [=] {
                     for (const bytes* s : streams) {
                       for (auto f : {pixel_format::bilevel, pixel_format::gray4}) {
                         (void)abic::decode(*s, 53, 40, f);
                         (void)abic::decode(*s, 21, 12, f, 4);
                         (void)abic::decode(*s, 0, 5, f);
                       }
                     }
                     quietly([] { (void)abic::decode({}, -1, 1, pixel_format::bilevel); });
                   }});
  modes.push_back({"row_encoder", [] {
                     (void)row_encode(page);
                     (void)row_encode(gray);
                     quietly([] {
                       abic::row_encoder enc(
                           53, 40, pixel_format::bilevel,
                           [](const std::uint8_t*, std::size_t) { return false; });
                       for (std::int32_t y = 0; y < 40; ++y) enc.write_row(page.bytes.data());
                       enc.finish();
                     });
                     quietly([] {
                       abic::row_encoder enc(53, 1, pixel_format::bilevel,
                                             [](const std::uint8_t*, std::size_t) { return true; });
                       enc.finish();
                     });
                   }});
  modes.push_back({"row_decoder", [=] {
                     for (const bytes* s : streams) {
                       for (bool memory : {false, true}) {
                         (void)row_decode(*s, 53, 40, pixel_format::bilevel, memory);
                         (void)row_decode(*s, 21, 12, pixel_format::gray4, memory);
                       }
                     }
                     quietly([] {
                       abic::row_decoder dec(8, 2, pixel_format::bilevel,
                                             [](std::uint8_t*, std::size_t) -> std::size_t {
                                               throw std::runtime_error("unplugged");
                                             });
                     });
                   }});
  modes.push_back({"stream_end_probe", [=] {
                     for (const bytes* s : streams) {
                       for (std::int32_t width : {1, 8, 53, 54, 300}) {
                         abic::stream_end_probe probe(*s, width);
                         probe.decode_lines(1000);
                         (void)probe.heights_at_end();
                       }
                     }
                   }});
  modes.push_back({"find_size", [=] {
                     abic::size_search_options scan;
                     for (std::int32_t w = 9; w < 200; ++w) scan.widths.push_back(w);
                     scan.threads = 2;
                     scan.progress = [](std::size_t done, std::size_t) { return done < 150; };
                     abic::size_search_options known;
                     known.widths = {53};
                     for (const bytes* s : streams) {
                       (void)abic::find_size(*s, scan);
                       (void)abic::find_size(*s, known);
                     }
                     known.widths = {0};
                     quietly([=] { (void)abic::find_size(page_stream, known); });
                   }});
  return modes;
}

TEST(ApiSilenceDeathTest, NoModePrintsAndTheEntriesStillWarnOnce) {
  use_fresh_child_processes();
  EXPECT_EXIT(
      {
        bool silent = true;
        for (const api_mode& mode : every_mode()) {
          const std::string text = printed_by(mode.run);
          if (!text.empty()) {
            std::fprintf(stderr, "%s printed: %s\n", mode.what, text.c_str());
            silent = false;
          }
        }
        // The C++ API ran short many times above, yet left the entries'
        // warning unprinted; the first short decode through them prints it,
        // on standard output, and the second does not.
        const bool flag_untouched = !abic::bytestring_exhausted_warned();
        const test_bitmap page = make_bitmap(40, 12, 5, 1, pattern::structured, 4);
        bytes cut = abic::encode(view_of(page));
        cut.resize(cut.size() / 3);
        std::string entry_out;
        std::string entry_err;
        entry_out = capture_stdout([&] {
          entry_err = capture_stderr([&] {
            for (int i = 0; i < 2; ++i) {
              std::uint8_t* bitmap = nullptr;
              if (Vx_DecodeABIC(cut.data(), static_cast<std::int32_t>(cut.size()), &bitmap, 4, 40,
                                12, 1) == 1) {
                (void)release_global_block(bitmap);
              }
            }
          });
        });
        const bool once =
            entry_out == "bytestring_get: buffer exhausted, assuming 0\n" && entry_err.empty();
        if (!flag_untouched || !once) {
          std::fprintf(stderr, "entries: flag %d, printed '%s' / '%s'\n", flag_untouched ? 1 : 0,
                       entry_out.c_str(), entry_err.c_str());
        }
        std::exit(silent && flag_untouched && once ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace abic_test
