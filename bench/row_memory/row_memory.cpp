// Peak memory of row-by-row coding.
//
// Generates an engineering-drawing-like image one row at a time (frames,
// grid, circles, a diagonal, blocks of text-like marks; a grayscale image
// adds shaded areas), codes it through abic::row_encoder into a temporary
// file, then decodes it with abic::row_decoder, from a byte_source reading the
// file and from the file mapped into memory.  Every decoded row is checked
// against the row generated anew.  Each phase runs in a child process of its
// own and reports the kernel's high-water mark of its resident set (VmHWM,
// reset as the phase starts); the image itself is never held.
//
//   abic_row_memory [WIDTH HEIGHT [bilevel|gray4]]     default 10000 200000 bilevel

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "abic/abic.hpp"

namespace {

using clock_type = std::chrono::steady_clock;

// Resident set now and its high-water mark, in KiB, from /proc/self/status.
struct rss_figures {
  long current_kib = -1;
  long peak_kib = -1;
};

rss_figures read_rss() {
  rss_figures f;
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") status >> f.current_kib;
    if (key == "VmHWM:") status >> f.peak_kib;
    status.ignore(1 << 20, '\n');
  }
  return f;
}

// Sets the high-water mark back to the current resident set, so that the next
// phase's peak is its own.  Returns false where the kernel does not allow it.
bool reset_peak_rss() {
  std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (f == nullptr) return false;
  const bool ok = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

std::uint32_t mix(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

// The drawing: pixel values 0 (paper) to 15 (ink) for one row, deterministic
// in (x, y) so that rows can be made again to check the decode.
class drawing {
 public:
  drawing(std::int32_t width, std::int32_t height) : width_(width), height_(height) {}

  void values(std::int32_t y, std::vector<std::uint8_t>& v, bool gray) const {
    v.assign(static_cast<std::size_t>(width_), 0);
    const auto ink = [&](std::int64_t x0, std::int64_t x1) {
      for (std::int64_t x = std::max<std::int64_t>(x0, 0); x < std::min<std::int64_t>(x1, width_);
           ++x)
        v[static_cast<std::size_t>(x)] = 15;
    };
    if (gray) {
      // Shaded areas: a few large rectangles of a slow gradient.
      if ((y / 3000) % 3 == 1) {
        for (std::int32_t x = width_ / 8; x < width_ / 3; ++x) {
          v[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(((x + y) / 400) % 12 + 2);
        }
      }
    }
    // Frame.
    if (y < 40 || y >= height_ - 40) ink(0, width_);
    ink(0, 40);
    ink(width_ - 40, width_);
    // Grid.
    if (y % 2500 < 4) ink(0, width_);
    for (std::int32_t x = 0; x < width_; x += 1600) ink(x, x + 3);
    // A diagonal.
    const std::int64_t d = (std::int64_t{y} * 7 / 3) % width_;
    ink(d, d + 3);
    // Circles on a lattice.
    const std::int32_t r = 700;
    const std::int32_t cy = (y / 3000) * 3000 + 1500;
    const std::int64_t dy = y - cy;
    if (dy * dy <= std::int64_t{r} * r) {
      const auto dx = static_cast<std::int64_t>(std::sqrt(double(std::int64_t{r} * r - dy * dy)));
      for (std::int32_t cx = 1000; cx < width_; cx += 2000) {
        ink(cx - dx - 2, cx - dx + 2);
        ink(cx + dx - 2, cx + dx + 2);
      }
    }
    // Text: rows of glyph boxes with pseudo-random strokes.
    const std::int32_t band = y % 2500;
    if (band >= 200 && band < 800 && (band % 40) < 28) {
      for (std::int32_t x = 300; x < std::min(width_ - 300, 4300); ++x) {
        const std::uint32_t glyph = mix(static_cast<std::uint32_t>((x / 18) * 131 + (y / 40)));
        if (glyph % 9 == 0) continue;  // a space
        const std::uint32_t stroke =
            mix(glyph + static_cast<std::uint32_t>((x % 18) / 3 * 7 + (band % 40) / 4));
        if ((x % 18) < 14 && stroke % 3 == 0) v[static_cast<std::size_t>(x)] = 15;
      }
    }
  }

  // The row as the codec takes it.
  void row(std::int32_t y, abic::pixel_format format, std::vector<std::uint8_t>& v,
           std::vector<std::uint8_t>& out) const {
    const bool gray = format == abic::pixel_format::gray4;
    values(y, v, gray);
    std::fill(out.begin(), out.end(), 0);
    for (std::int32_t x = 0; x < width_; ++x) {
      const std::uint8_t p = v[static_cast<std::size_t>(x)];
      if (gray) {
        out[static_cast<std::size_t>(x / 2)] |= static_cast<std::uint8_t>(x % 2 == 0 ? p << 4 : p);
      } else if (p != 0) {
        out[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
      }
    }
  }

 private:
  std::int32_t width_;
  std::int32_t height_;
};

// The child's resident set as its phase began.
long phase_start_kib = 0;

struct phase_result {
  double seconds = 0;        // in the coder's calls only
  double total_seconds = 0;  // including making and checking rows
  rss_figures rss;
};

void print(const char* name, const phase_result& r, double pixels) {
  std::printf(
      "%-24s coder %7.2f s (%5.2f ns/pixel), with row making %7.2f s, "
      "peak RSS %7.1f MiB (%.1f MiB above the phase's start)\n",
      name, r.seconds, r.seconds * 1e9 / pixels, r.total_seconds,
      static_cast<double>(r.rss.peak_kib) / 1024,
      static_cast<double>(r.rss.peak_kib - phase_start_kib) / 1024);
}

// Runs one phase in a child process, so that its peak is its own and not
// what the allocator kept from an earlier phase.  Returns the child's exit
// code.
int run_phase(const std::function<int()>& phase) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    return 1;
  }
  if (pid == 0) {
    reset_peak_rss();
    phase_start_kib = read_rss().current_kib;
    const int code = phase();
    std::fflush(stdout);
    _exit(code);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 1;
  return WEXITSTATUS(status);
}

}  // namespace

int main(int argc, char** argv) {
  const std::int32_t width = argc > 2 ? std::atoi(argv[1]) : 10000;
  const std::int32_t height = argc > 2 ? std::atoi(argv[2]) : 200000;
  const bool gray = argc > 3 && std::string(argv[3]) == "gray4";
  const abic::pixel_format format = gray ? abic::pixel_format::gray4 : abic::pixel_format::bilevel;
  const auto row_bytes = static_cast<std::size_t>(abic::row_stride(width, format));
  const double pixels = double(width) * double(height);

  std::FILE* file = std::tmpfile();
  if (file == nullptr) {
    std::perror("tmpfile");
    return 1;
  }
  const drawing art(width, height);
  const long baseline_kib = read_rss().current_kib;
  std::printf("image %d x %d %s: %.2f Gpixel, %.1f MiB raw; resident at start %.1f MiB%s\n", width,
              height, gray ? "gray4" : "bilevel", pixels / 1e9,
              double(row_bytes) * height / (1 << 20), static_cast<double>(baseline_kib) / 1024,
              reset_peak_rss() ? "" : " (peaks cannot be reset per phase)");

  int failures = run_phase([&] {
    std::vector<std::uint8_t> values, row(row_bytes);
    phase_result r;
    const auto start = clock_type::now();
    clock_type::duration coding{};
    abic::row_encoder enc(width, height, format, [file](const std::uint8_t* data, std::size_t n) {
      return std::fwrite(data, 1, n, file) == n;
    });
    for (std::int32_t y = 0; y < height; ++y) {
      art.row(y, format, values, row);
      const auto t = clock_type::now();
      enc.write_row(row.data());
      coding += clock_type::now() - t;
    }
    const auto t = clock_type::now();
    enc.finish();
    coding += clock_type::now() - t;
    r.seconds = std::chrono::duration<double>(coding).count();
    r.total_seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    r.rss = read_rss();
    if (std::fflush(file) != 0) return 1;
    const auto stream_bytes = enc.bytes_written();
    std::printf("stream %lld bytes (%.2f MiB, %.1f : 1)\n", static_cast<long long>(stream_bytes),
                double(stream_bytes) / (1 << 20),
                double(row_bytes) * height / double(stream_bytes));
    print("encode (row_encoder)", r, pixels);
    return 0;
  });
  struct stat info {};
  if (failures != 0 || fstat(fileno(file), &info) != 0) return 1;
  const auto stream_bytes = static_cast<std::int64_t>(info.st_size);

  // Decode from a byte_source over the file, then from the mapped file.
  for (bool mapped : {false, true}) {
    failures += run_phase([&] {
      std::vector<std::uint8_t> values, row(row_bytes), back(row_bytes);
      std::rewind(file);
      void* map = nullptr;
      if (mapped) {
        map = mmap(nullptr, static_cast<std::size_t>(stream_bytes), PROT_READ, MAP_PRIVATE,
                   fileno(file), 0);
        if (map == MAP_FAILED) {
          std::perror("mmap");
          return 1;
        }
      }
      phase_result r;
      long mismatches = 0;
      const auto start = clock_type::now();
      clock_type::duration coding{};
      auto dec = mapped ? abic::row_decoder(
                              width, height, format,
                              std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(map),
                                                            static_cast<std::size_t>(stream_bytes)))
                        : abic::row_decoder(width, height, format,
                                            [file](std::uint8_t* buffer, std::size_t capacity) {
                                              return std::fread(buffer, 1, capacity, file);
                                            });
      for (std::int32_t y = 0; y < height; ++y) {
        const auto t = clock_type::now();
        dec.read_row(back.data());
        coding += clock_type::now() - t;
        art.row(y, format, values, row);
        if (row != back) ++mismatches;
      }
      r.seconds = std::chrono::duration<double>(coding).count();
      r.total_seconds = std::chrono::duration<double>(clock_type::now() - start).count();
      r.rss = read_rss();
      print(mapped ? "decode (mapped stream)" : "decode (byte_source)", r, pixels);
      const abic::decode_report& report = dec.report();
      if (report.bytes_past_end != 0 || report.bytes_consumed != stream_bytes || mismatches != 0) {
        std::printf("  %ld rows differ; %lld bytes past the end, %lld consumed\n", mismatches,
                    static_cast<long long>(report.bytes_past_end),
                    static_cast<long long>(report.bytes_consumed));
        return 1;
      }
      return 0;
    });
  }
  std::fclose(file);
  std::printf("%s\n", failures == 0 ? "every row decoded as generated" : "FAILED");
  return failures == 0 ? 0 : 1;
}
