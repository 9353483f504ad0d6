// Decode cost for any stream: the decode entry's time per coded pel and its
// peak memory, for hostile streams (empty, all zeros, all 0xFF so that every
// byte is stuffed, 0xFF/0x80 pairs carrying into every byte, random bytes,
// a real stream cut short) next to real streams.  The stream only decides the
// pels, never the amount of work or memory: expect the same order of ns/pel
// for every row, and a peak that is the stated blocks (the raster block, and
// for grayscale the 4-bit scratch; the portable GlobalReAlloc moves the
// block when it shrinks it, so for a moment the 4-bit block exists twice)
// whatever the content.
//
//   abic_decode_cost_bench [repeats]
//
// Each case is verified first (result 1, full-size bitmap; a real stream
// must give its image back), run once to warm up, then timed `repeats`
// times (default 5), reporting the fastest.  Peak memory is measured in a
// child process per case: the rise of its maximum resident set over the
// decode.

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "abic/abic.h"

namespace {

struct image_case {
  const char* name;
  std::int32_t width, height;
  bool bilevel;
};

// Row stride at align 1, as the entries compute it.
std::int64_t stride_of(std::int32_t width, bool bilevel) {
  return ((bilevel ? 1 : 4) * std::int64_t{width} + 7) / 8;
}

// A structured page: stripes, blocks and diagonals, all 16 gray values.
std::vector<std::uint8_t> page(const image_case& c) {
  const std::int64_t stride = stride_of(c.width, c.bilevel);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stride * c.height), 0);
  for (std::int32_t y = 0; y < c.height; ++y) {
    for (std::int32_t x = 0; x < c.width; ++x) {
      const int v = ((x / 24 + y / 40) % 3 == 0) || (x + y) % 97 < 3 ? ((x ^ y) >> 5) & 15 : 0;
      std::uint8_t* row = bytes.data() + y * stride;
      if (c.bilevel) {
        if (v != 0) row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
      } else {
        row[x / 2] = static_cast<std::uint8_t>(row[x / 2] | (x % 2 == 0 ? v << 4 : v));
      }
    }
  }
  return bytes;
}

std::vector<std::uint8_t> encode(const std::vector<std::uint8_t>& bitmap, const image_case& c) {
  std::uint8_t* stream = nullptr;
  std::int32_t size = 0;
  if (Vx_EncodeABIC(bitmap.data(), 1, c.width, c.height, &stream, &size, c.bilevel) !=
      ABIC_RESULT_OK) {
    std::fprintf(stderr, "encoding the page failed\n");
    std::exit(1);
  }
  std::vector<std::uint8_t> bytes(stream, stream + size);
  GlobalUnlock(GlobalHandle(stream));
  GlobalFree(GlobalHandle(stream));
  return bytes;
}

// Decodes once; exits on a wrong result.  Returns the bitmap's bytes when
// `keep` asks for them.
std::vector<std::uint8_t> decode(const std::vector<std::uint8_t>& stream, const image_case& c,
                                 bool keep) {
  std::uint8_t* bitmap = nullptr;
  const std::int32_t result = Vx_DecodeABIC(stream.empty() ? nullptr : stream.data(),
                                            static_cast<std::int32_t>(stream.size()), &bitmap, 1,
                                            c.width, c.height, c.bilevel);
  if (result != ABIC_RESULT_OK || bitmap == nullptr) {
    std::fprintf(stderr, "decode failed: %d\n", result);
    std::exit(1);
  }
  std::vector<std::uint8_t> bytes;
  if (keep) bytes.assign(bitmap, bitmap + stride_of(c.width, c.bilevel) * c.height);
  GlobalUnlock(GlobalHandle(bitmap));
  GlobalFree(GlobalHandle(bitmap));
  return bytes;
}

long peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The rise of the peak resident set over one decode, in a fresh child.
long decode_peak_kib(const std::vector<std::uint8_t>& stream, const image_case& c) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    const long before = peak_kib();
    (void)decode(stream, c, false);
    const long rise = peak_kib() - before;
    (void)!write(pipe_fds[1], &rise, sizeof rise);
    _exit(0);
  }
  long rise = -1;
  (void)!read(pipe_fds[0], &rise, sizeof rise);
  waitpid(pid, nullptr, 0);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  return rise;
}

}  // namespace

int main(int argc, char** argv) {
  // Large blocks straight from mmap and back on release, so that a child's
  // resident set rises by what its decode touches, not by heap pages the
  // parent left resident.
  mallopt(M_MMAP_THRESHOLD, 64 * 1024);
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  // Two bi-level sizes 16 times apart: ns/pel stays, so time is linear.
  const image_case images[] = {{"bi-level 1024 x 1024", 1024, 1024, true},
                               {"bi-level 4096 x 4096", 4096, 4096, true},
                               {"gray 2048 x 2048", 2048, 2048, false}};
  std::printf("%-22s %-34s %10s %9s %12s %12s\n", "image", "stream", "bytes", "ns/pel", "peak KiB",
              "stated KiB");
  for (const image_case& c : images) {
    const std::vector<std::uint8_t> bitmap = page(c);
    const std::vector<std::uint8_t> real = encode(bitmap, c);
    if (decode(real, c, true) != bitmap) {
      std::fprintf(stderr, "the page does not come back\n");
      return 1;
    }
    const std::size_t n = real.size();
    std::vector<std::uint8_t> random(n), carries(n);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < n; ++i) {
      state = state * 1664525u + 1013904223u;
      random[i] = static_cast<std::uint8_t>(state >> 24);
      carries[i] = i % 2 == 0 ? 0xFF : 0x80;
    }
    const struct {
      const char* name;
      std::vector<std::uint8_t> bytes;
    } streams[] = {
        {"real", real},
        {"real, first 10% only",
         std::vector<std::uint8_t>(real.begin(),
                                   real.begin() + static_cast<std::ptrdiff_t>(n / 10))},
        {"empty", {}},
        {"zeros", std::vector<std::uint8_t>(n, 0x00)},
        {"0xFF run (every byte stuffed)", std::vector<std::uint8_t>(n, 0xFF)},
        {"0xFF 0x80 (a carry per pair)", carries},
        {"random", random},
    };
    const double pels = static_cast<double>(c.width) * c.height * (c.bilevel ? 1 : 4);
    const std::int64_t raster = stride_of(c.width, true) * c.height * (c.bilevel ? 1 : 4);
    // The raster block; grayscale: plus the scratch and the moved block.
    const std::int64_t stated = raster + (c.bilevel ? 0 : 2 * stride_of(c.width, false) * c.height);
    for (const auto& s : streams) {
      (void)decode(s.bytes, c, false);  // warm-up (and the one-time warning)
      double best = 1e300;
      for (int r = 0; r < repeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        (void)decode(s.bytes, c, false);
        const std::chrono::duration<double, std::nano> took =
            std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
      }
      std::printf("%-22s %-34s %10zu %9.2f %12ld %12lld\n", c.name, s.name, s.bytes.size(),
                  best / pels, decode_peak_kib(s.bytes, c), static_cast<long long>(stated / 1024));
    }
  }
  return 0;
}
