#include "allocation_bound.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

// The sanitizer runtimes' allocator interface, weak so that a build
// without one still links (and refuses the bound, below).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                  std::size_t),
                                              void (*free_hook)(const volatile void*))
    __attribute__((weak));
std::size_t __sanitizer_get_allocated_size(const volatile void* p) __attribute__((weak));
}

namespace abic_fuzz {
namespace {

// Live bytes are counted only while an input runs; a block allocated
// before and freed during the run makes `live` dip below its start, which
// can only understate the peak, never invent one.
std::atomic<bool> measuring{false};
std::atomic<std::int64_t> live{0};
std::atomic<std::int64_t> peak{0};

void on_malloc(const volatile void*, std::size_t size) {
  if (!measuring.load(std::memory_order_relaxed)) return;
  const std::int64_t now =
      live.fetch_add(static_cast<std::int64_t>(size)) + static_cast<std::int64_t>(size);
  std::int64_t high = peak.load(std::memory_order_relaxed);
  while (now > high && !peak.compare_exchange_weak(high, now)) {
  }
}

void on_free(const volatile void* p) {
  if (!measuring.load(std::memory_order_relaxed) || p == nullptr) return;
  live.fetch_sub(static_cast<std::int64_t>(__sanitizer_get_allocated_size(p)));
}

std::uint64_t read_ratio() {
  const char* text = std::getenv("ABIC_FUZZ_ALLOCATION_RATIO");
  if (text == nullptr || *text == '\0') return 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (*end != '\0' || value == 0) {
    std::fprintf(stderr, "ABIC_FUZZ_ALLOCATION_RATIO must be a positive whole number\n");
    std::abort();
  }
  if (__sanitizer_install_malloc_and_free_hooks == nullptr ||
      __sanitizer_get_allocated_size == nullptr ||
      __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) == 0) {
    std::fprintf(stderr,
                 "ABIC_FUZZ_ALLOCATION_RATIO needs a sanitizer build (its allocation hooks)\n");
    std::abort();
  }
  return value;
}

// The libraries' own state, whatever the input: libtiff cuts a single
// uncompressed strip into strips of about 8 KiB while reading the
// directory, keeping two 8-byte entries for each of up to 10^6 of them
// (its own cap for a file too short to hold them) before a row is read.
constexpr std::uint64_t fixed_state = std::uint64_t{16} << 20;

}  // namespace

std::uint64_t allocation_bound::ratio() {
  static const std::uint64_t value = read_ratio();
  return value;
}

allocation_bound::allocation_bound(std::size_t input_size) : input_size_(input_size) {
  if (ratio() == 0) return;
  live.store(0);
  peak.store(0);
  measuring.store(true);
}

allocation_bound::~allocation_bound() { measuring.store(false); }

void allocation_bound::check(std::uint64_t allowance, const char* what) const {
  if (ratio() == 0) return;
  const auto high = static_cast<std::uint64_t>(peak.load());
  const std::uint64_t bound = ratio() * input_size_ + allowance + fixed_state;
  if (high <= bound) return;
  std::fprintf(stderr,
               "fuzz check failed: %s: %llu bytes of heap at the peak for a %zu-byte input "
               "(bound %llu = %llu x input + %llu allowed + 16 MiB)\n",
               what, static_cast<unsigned long long>(high), input_size_,
               static_cast<unsigned long long>(bound), static_cast<unsigned long long>(ratio()),
               static_cast<unsigned long long>(allowance));
  std::abort();
}

}  // namespace abic_fuzz
