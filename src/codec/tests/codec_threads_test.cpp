// The codec entries on several threads at once: every call keeps its state
// to itself, and the one thing they share, the short-stream warning's flag,
// lets exactly one of many simultaneous short decodes print the warning.
// Built into the ThreadSanitizer run (scripts/test-tsan) to show no races.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "codec_test_helpers.h"
#include "support/child_process.h"

namespace abic_test {
namespace {

constexpr int thread_count = 8;
constexpr int rounds = 6;

// One thread's work: round trips of its own images in both modes, each
// followed by a decode of the stream cut short.  False on any wrong result.
bool code_on_this_thread(int thread, std::atomic<int>* ready) {
  // Start together, so the short decodes really do meet at the flag.
  ready->fetch_add(1);
  while (ready->load() < thread_count) std::this_thread::yield();
  bool ok = true;
  for (int round = 0; round < rounds; ++round) {
    const bool bilevel = (thread + round) % 2 == 0;
    const std::int32_t width = 40 + 7 * thread + round;
    const std::int32_t height = 9 + round;
    const test_bitmap bm =
        make_bitmap(width, height, bitmap_stride(width, 4, bilevel), bilevel ? 1 : 4,
                    pattern::structured, static_cast<std::uint32_t>(thread * 100 + round));
    encoded e = encode_entry(bm, 4);
    ok = ok && e.result == ABIC_RESULT_OK;
    const decoded d = decode_entry(e.stream, width, height, 4, bilevel);
    ok = ok && d.result == ABIC_RESULT_OK && same_pixels(bm, d.bitmap);
    e.stream.resize(e.stream.size() / 4);
    const decoded short_d = decode_entry(e.stream, width, height, 4, bilevel);
    ok = ok && short_d.result == ABIC_RESULT_OK &&
         short_d.bitmap.bytes.size() ==
             static_cast<std::size_t>(bitmap_stride(width, 4, bilevel) * height);
  }
  return ok;
}

class CodecThreads : public ::testing::Test {
 protected:
  // A fresh process: the warning flag must not have been set by another test.
  void SetUp() override { use_fresh_child_processes(); }
};

TEST_F(CodecThreads, ConcurrentCallsDoNotInterfereAndWarnOnce) {
  const auto child = [] {
    std::vector<char> ok(thread_count, 0);
    const std::string said = capture_stdout([&] {
      std::atomic<int> ready{0};
      std::vector<std::thread> threads;
      for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back(
            [&, t] { ok[static_cast<std::size_t>(t)] = code_on_this_thread(t, &ready); });
      }
      for (std::thread& t : threads) t.join();
    });
    for (char thread_ok : ok) {
      if (thread_ok == 0) std::exit(2);
    }
    std::exit(said == "bytestring_get: buffer exhausted, assuming 0\n" ? 0 : 3);
  };
  // Exit code 2: a wrong result on some thread; 3: the warning not printed
  // exactly once.
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace abic_test
