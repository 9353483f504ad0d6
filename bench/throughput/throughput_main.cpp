// abic_throughput: encode and decode speed of ours against JBIG-KIT and
// libtiff's CCITT Group 4, with memcpy as a floor, in one process and one run.
//
//   abic_throughput [--reps N] [--min-ms M] [--jbig-dir DIR] [--dir DIR]...
//                   [--no-ccitt] [--no-generated] [--save-large DIR]
//
// For each image every codec first codes and decodes it once and the result
// is checked pel for pel; only then are the runs timed.  A warm-up run is
// dropped, then each of N repetitions times enough back-to-back calls to last
// M milliseconds; the repetitions take the codecs in turn.  The tables give the median in
// megapixels per second with the slowest and fastest repetition, the coded sizes, and our speed
// over each peer's per image and over the eight CCITT pages together (total pixels over total
// median time).

#include <dirent.h>
#include <malloc.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench_image.h"
#include "peer_codecs.h"

namespace abic_bench {
namespace {

using clock_type = std::chrono::steady_clock;

struct options {
  int reps = 7;
  double min_ms = 40;
  std::string jbig_dir = "/usr/share/jbigkit-testdata";
  std::vector<std::string> dirs;
  bool ccitt = true;
  bool generated = true;
  std::string save_large;
};

struct timing {
  double median = 0, min = 0, max = 0;  // Mpel/s
  double median_seconds = 0;            // per call
  bool valid = false;
};

struct image_result {
  const bench_image* image;
  timing enc[4], dec[4], copy;  // abic, jbig, g4, abic c++
  std::size_t size[4] = {0, 0, 0, 0};
};

const bench_codec* const codecs[4] = {&abic_codec, &jbig_codec, &g4_codec, &api_codec};

// Times several operations on one image.  Each gets a dropped warm-up run
// and a call count that makes one repetition last at least min_ms; then the
// repetitions go round robin over the operations, so that a change in the
// machine's clock or load during the run touches every codec alike.
std::vector<timing> measure_all(double megapixels, const options& opt,
                                const std::vector<std::function<void()>>& ops) {
  std::vector<int> calls;
  for (const auto& op : ops) {
    op();  // warm-up, dropped
    const auto t0 = clock_type::now();
    op();
    const double once = std::chrono::duration<double>(clock_type::now() - t0).count();
    calls.push_back(std::max(1, static_cast<int>(opt.min_ms / 1000.0 / std::max(once, 1e-9))));
  }
  std::vector<std::vector<double>> per_call(ops.size());
  for (int r = 0; r < opt.reps; ++r) {
    for (std::size_t i = 0; i < ops.size(); ++i) {
      const auto start = clock_type::now();
      for (int k = 0; k < calls[i]; ++k) ops[i]();
      per_call[i].push_back(std::chrono::duration<double>(clock_type::now() - start).count() /
                            calls[i]);
    }
  }
  std::vector<timing> result;
  for (std::vector<double>& t : per_call) {
    std::sort(t.begin(), t.end());
    timing m;
    m.median_seconds = t[t.size() / 2];
    m.median = megapixels / m.median_seconds;
    m.min = megapixels / t.back();
    m.max = megapixels / t.front();
    m.valid = true;
    result.push_back(m);
  }
  return result;
}

// Pixels equal, the bits after each row's last pixel ignored.
bool same_pixels(const bench_image& im, const std::vector<std::uint8_t>& pels) {
  if (pels.size() != im.bytes.size()) return false;
  const std::int32_t bits = im.width * im.bits_per_pixel;
  const std::int32_t full = bits / 8;
  const auto tail_mask = static_cast<std::uint8_t>(0xFF00u >> (bits % 8));
  const auto stride = static_cast<std::size_t>(im.stride);
  for (std::int32_t y = 0; y < im.height; ++y) {
    const std::uint8_t* a = im.bytes.data() + static_cast<std::size_t>(y) * stride;
    const std::uint8_t* b = pels.data() + static_cast<std::size_t>(y) * stride;
    if (std::memcmp(a, b, static_cast<std::size_t>(full)) != 0) return false;
    if (bits % 8 != 0 && ((a[full] ^ b[full]) & tail_mask) != 0) return false;
  }
  return true;
}

// Clears row padding so that every codec sees the same input.
void clear_padding(bench_image* im) {
  const std::int32_t bits = im->width * im->bits_per_pixel;
  if (bits % 8 == 0) return;
  const auto mask = static_cast<std::uint8_t>(0xFF00u >> (bits % 8));
  const auto stride = static_cast<std::size_t>(im->stride);
  const auto last = static_cast<std::size_t>(bits / 8);
  for (std::int32_t y = 0; y < im->height; ++y)
    im->bytes[static_cast<std::size_t>(y) * stride + last] &= mask;
}

bool run_image(const bench_image& im, const options& opt, image_result* res) {
  res->image = &im;
  std::vector<std::function<void()>> ops;
  std::vector<timing*> slots;
  std::vector<std::vector<std::uint8_t>> streams(4), scratch(4);
  for (std::size_t c = 0; c < 4; ++c) {
    const bench_codec& codec = *codecs[c];
    if (!codec.accepts(im)) continue;
    std::vector<std::uint8_t> pels;
    if (!codec.encode(im, &streams[c]) || !codec.decode(streams[c], im, &pels) ||
        !same_pixels(im, pels)) {
      std::fprintf(stderr, "%s: %s round trip FAILED\n", im.name.c_str(), codec.name);
      return false;
    }
    res->size[c] = codec.payload_size(streams[c]);
    ops.emplace_back([&codec, &im, &scratch, c] { (void)codec.encode(im, &scratch[c]); });
    slots.push_back(&res->enc[c]);
    ops.emplace_back([&codec, &im, &streams, c] { (void)codec.decode(streams[c], im, nullptr); });
    slots.push_back(&res->dec[c]);
  }
  std::vector<std::uint8_t> copy(im.bytes.size());
  ops.emplace_back([&] {
    std::memcpy(copy.data(), im.bytes.data(), im.bytes.size());
    // Keeps the copy from being optimised away.
    asm volatile("" : : "r"(copy.data()) : "memory");
  });
  slots.push_back(&res->copy);
  const std::vector<timing> times = measure_all(im.megapixels(), opt, ops);
  for (std::size_t i = 0; i < times.size(); ++i) *slots[i] = times[i];
  return true;
}

std::string cell(const timing& t) {
  if (!t.valid) return "-";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f [%.1f-%.1f]", t.median, t.min, t.max);
  return buf;
}

std::string ratio(const timing& ours, const timing& peer) {
  if (!ours.valid || !peer.valid) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2fx", ours.median / peer.median);
  return buf;
}

void print_tables(const std::vector<image_result>& results) {
  std::printf("\nThroughput, Mpixel/s: median [min-max] of the repetitions\n\n");
  std::printf(
      "| image | Mpel | abic enc | abic dec | c++ api enc | c++ api dec | jbig enc | jbig dec | "
      "g4 enc | g4 dec | memcpy |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (const image_result& r : results) {
    std::printf("| %s | %.2f | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n",
                r.image->name.c_str(), r.image->megapixels(), cell(r.enc[0]).c_str(),
                cell(r.dec[0]).c_str(), cell(r.enc[3]).c_str(), cell(r.dec[3]).c_str(),
                cell(r.enc[1]).c_str(), cell(r.dec[1]).c_str(), cell(r.enc[2]).c_str(),
                cell(r.dec[2]).c_str(), cell(r.copy).c_str());
  }

  std::printf(
      "\nCoded sizes (bytes; g4 = the strip without its TIFF wrapper) and our speed (C entries) "
      "over the peers'\n\n");
  std::printf("| image | abic | jbig | g4 | enc/jbig | dec/jbig | enc/g4 | dec/g4 |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");
  for (const image_result& r : results) {
    std::printf("| %s | %zu | %zu | %s | %s | %s | %s | %s |\n", r.image->name.c_str(), r.size[0],
                r.size[1], r.size[2] != 0 ? std::to_string(r.size[2]).c_str() : "-",
                ratio(r.enc[0], r.enc[1]).c_str(), ratio(r.dec[0], r.dec[1]).c_str(),
                ratio(r.enc[0], r.enc[2]).c_str(), ratio(r.dec[0], r.dec[2]).c_str());
  }

  // Aggregate over the CCITT pages: total pixels over total median time.
  double mpel = 0;
  double enc[4] = {0, 0, 0, 0}, dec[4] = {0, 0, 0, 0}, copy = 0;
  std::size_t size[4] = {0, 0, 0, 0};
  int pages = 0;
  for (const image_result& r : results) {
    if (r.image->group != "ccitt") continue;
    ++pages;
    mpel += r.image->megapixels();
    for (int c = 0; c < 4; ++c) {
      enc[c] += r.enc[c].median_seconds;
      dec[c] += r.dec[c].median_seconds;
      size[c] += r.size[c];
    }
    copy += r.copy.median_seconds;
  }
  if (pages == 0) return;
  std::printf("\nAggregate over the %d CCITT pages (%.1f Mpel): Mpixel/s and sizes\n\n", pages,
              mpel);
  std::printf("| codec | encode | decode | bytes |\n|---|---|---|---|\n");
  for (int c : {0, 3, 1, 2}) {
    std::printf("| %s | %.1f | %.1f | %zu |\n", codecs[c]->name, mpel / enc[c], mpel / dec[c],
                size[c]);
  }
  std::printf("| memcpy | %.1f | | |\n", mpel / copy);
  std::printf(
      "\nours (C entries) / jbig: encode %.2fx, decode %.2fx; ours / g4: encode %.2fx, "
      "decode %.2fx\n",
      enc[1] / enc[0], dec[1] / dec[0], enc[2] / enc[0], dec[2] / dec[0]);
}

void add_directory(const std::string& dir, std::vector<bench_image>* images) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) {
    std::fprintf(stderr, "cannot open %s\n", dir.c_str());
    return;
  }
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) names.emplace_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    bench_image im;
    if (n[0] != '.' && load_netpbm_file(dir + "/" + n, &im)) images->push_back(std::move(im));
  }
}

int run(int argc, char** argv) {
  // Every codec allocates its output (and JBIG-KIT its working memory) on
  // each call.  With glibc's defaults, blocks of this size are mapped and
  // unmapped call by call until a free raises the threshold, so a codec's
  // speed would depend on which codec happened to run first.  Fixed
  // thresholds keep them all on the heap: the runs time coding, not page
  // faults.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--reps" && has_value) {
      opt.reps = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--min-ms" && has_value) {
      opt.min_ms = std::atof(argv[++i]);
    } else if (a == "--jbig-dir" && has_value) {
      opt.jbig_dir = argv[++i];
    } else if (a == "--dir" && has_value) {
      opt.dirs.emplace_back(argv[++i]);
    } else if (a == "--save-large" && has_value) {
      opt.save_large = argv[++i];
    } else if (a == "--no-ccitt") {
      opt.ccitt = false;
    } else if (a == "--no-generated") {
      opt.generated = false;
    } else {
      std::fprintf(stderr,
                   "usage: abic_throughput [--reps N] [--min-ms M] [--jbig-dir DIR] [--dir DIR]... "
                   "[--no-ccitt] [--no-generated] [--save-large DIR]\n");
      return 2;
    }
  }

  std::vector<bench_image> images;
  if (opt.ccitt) {
    for (int n = 1; n <= 8; ++n) {
      bench_image im;
      const std::string path = opt.jbig_dir + "/ccitt" + std::to_string(n) + ".jbg";
      if (!load_jbig_file(path, &im)) {
        std::fprintf(stderr, "cannot decode %s (install jbigkit-testdata, or --no-ccitt)\n",
                     path.c_str());
        return 1;
      }
      im.group = "ccitt";
      images.push_back(std::move(im));
    }
  }
  if (opt.generated) {
    images.push_back(make_text_page_600dpi());
    images.push_back(make_halftone());
    images.push_back(make_noise());
    images.push_back(make_gray_gradient());
  }
  for (const std::string& dir : opt.dirs) add_directory(dir, &images);
  for (bench_image& im : images) clear_padding(&im);

  if (!opt.save_large.empty()) {
    // The large page and its stream, for the peak-memory driver.
    const bench_image page = make_text_page_600dpi();
    std::vector<std::uint8_t> stream;
    if (!abic_codec.encode(page, &stream)) return 1;
    const std::string base = opt.save_large + "/" + page.name;
    std::FILE* f = std::fopen((base + ".abic").c_str(), "wb");
    if (f == nullptr || !save_netpbm_file(base + ".pbm", page)) return 1;
    std::fwrite(stream.data(), 1, stream.size(), f);
    std::fclose(f);
    std::printf("%s.pbm %s.abic %d %d\n", base.c_str(), base.c_str(), page.width, page.height);
    return 0;
  }

  std::printf(
      "abic_throughput: %zu images, %d repetitions of >= %.0f ms each, %u cores "
      "(one used)\n",
      images.size(), opt.reps, opt.min_ms, std::thread::hardware_concurrency());
  std::vector<image_result> results;
  for (const bench_image& im : images) {
    image_result r;
    if (!run_image(im, opt, &r)) return 1;
    results.push_back(r);
    std::fprintf(stderr, "  %s done\n", im.name.c_str());
  }
  print_tables(results);
  return 0;
}

}  // namespace
}  // namespace abic_bench

int main(int argc, char** argv) { return abic_bench::run(argc, argv); }
