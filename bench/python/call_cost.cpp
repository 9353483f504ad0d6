// abic_call_cost: the time of one abic::decode call on a stream, for
// bench/python/run to set beside the same call made from Python.
//
//   abic_call_cost STREAM WIDTH HEIGHT bilevel|gray [REPS]
//
// Prints the median of REPS (default 2001) timed calls in nanoseconds,
// after checking the decode consumed the stream exactly and dropping a
// warm-up call.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "abic/abic.hpp"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: abic_call_cost STREAM WIDTH HEIGHT bilevel|gray [REPS]\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "abic_call_cost: cannot read %s\n", argv[1]);
    return 2;
  }
  const std::vector<std::uint8_t> stream((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
  const auto width = static_cast<std::int32_t>(std::atoi(argv[2]));
  const auto height = static_cast<std::int32_t>(std::atoi(argv[3]));
  const auto format = std::string(argv[4]) == "gray" ? abic::pixel_format::gray4
                                                     : abic::pixel_format::bilevel;
  const int reps = argc > 5 ? std::atoi(argv[5]) : 2001;
  if (reps < 1) {
    std::fprintf(stderr, "abic_call_cost: REPS must be 1 or more\n");
    return 2;
  }

  const abic::decode_result check = abic::decode(stream, width, height, format);
  if (check.report.bytes_consumed != static_cast<std::int64_t>(stream.size()) ||
      check.report.ran_short()) {
    std::fprintf(stderr, "abic_call_cost: the stream does not match %dx%d\n", width, height);
    return 1;
  }
  std::vector<double> times;
  times.reserve(static_cast<std::size_t>(reps));
  for (int i = 0; i < reps; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const abic::decode_result result = abic::decode(stream, width, height, format);
    const auto stop = std::chrono::steady_clock::now();
    if (result.image.size_bytes() != check.image.size_bytes()) return 1;
    times.push_back(std::chrono::duration<double, std::nano>(stop - start).count());
  }
  std::nth_element(times.begin(), times.begin() + reps / 2, times.end());
  std::printf("%.0f\n", times[static_cast<std::size_t>(reps / 2)]);
  return 0;
}
