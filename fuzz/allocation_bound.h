// A bound on the heap one fuzz input may use, relative to its size.
//
// libFuzzer's -malloc_limit_mb is absolute: with inputs of a few kilobytes
// and a pixel limit of 2^20, a reader that allocates 2,000 times its input
// before looking at the data stays far below it.  With
// ABIC_FUZZ_ALLOCATION_RATIO=R in the environment, a target that takes part
// measures the peak of live heap bytes while it runs one input, and fails
// when that peak exceeds
//
//     R x input size + allowance + 16 MiB
//
// where the allowance is what the target legitimately produced (a decoded
// image, counted by the target) and the 16 MiB cover the libraries' fixed
// state (libtiff's strip tables, above all).  The peak comes from the sanitizer runtime's allocation hooks, so
// every allocation counts (new, malloc, libpng's, libtiff's, zlib's); a
// build without a sanitizer has no hooks, and asking for the bound there
// fails at once rather than passing silently.
#ifndef ABIC_FUZZ_ALLOCATION_BOUND_H
#define ABIC_FUZZ_ALLOCATION_BOUND_H

#include <cstddef>
#include <cstdint>

namespace abic_fuzz {

class allocation_bound {
 public:
  // The ratio from the environment, 0 when the bound is off.
  static std::uint64_t ratio();

  // Starts measuring for one input; does nothing when the bound is off.
  explicit allocation_bound(std::size_t input_size);
  ~allocation_bound();
  allocation_bound(const allocation_bound&) = delete;
  allocation_bound& operator=(const allocation_bound&) = delete;

  // Fails the run when the peak so far exceeds the bound with `allowance`.
  void check(std::uint64_t allowance, const char* what) const;

 private:
  std::size_t input_size_;
};

}  // namespace abic_fuzz

#endif
