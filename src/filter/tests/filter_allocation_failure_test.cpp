// Allocation-failure injection through both filter entries in both modes, in
// the style of SQLite's: the 1st, 2nd, ... allocation fails, once and for
// ever after, until the call gets through.  Two allocators serve a call: the
// library's seam (global blocks, heap scratch) and the kernel's
// kernel_alloc; each is failed in turn.  Every failed run must give -1,
// deliver no row (load) or write no byte (save), and leave every file
// closed, every kernel block freed, every begin_rows ended, and no global
// block or heap scratch behind.  The runs that get through name the
// allocation sites reached.

#include <gtest/gtest.h>

#include "filter_test_helpers.h"
#include "support/failing_allocator.h"

namespace abic_test {
namespace {

using request = failing_allocator::request;
constexpr auto global = abic::allocation_kind::global_block;
constexpr auto heap = abic::allocation_kind::heap_scratch;
constexpr std::int32_t width = 30, height = 5;

// Nothing of a failed call is left anywhere.
void expect_nothing_left(const char* what, std::int64_t n, std::int64_t blocks_before) {
  EXPECT_EQ(kernel().unreleased(), "") << what << ", allocation " << n;
  EXPECT_EQ(outstanding_global_blocks(), blocks_before) << what << ", allocation " << n;
  EXPECT_EQ(abic::heap_scratch_outstanding(), 0) << what << ", allocation " << n;
}

// "kernel_alloc(<bytes>)" as the test kernel records it.  Built by appending:
// GCC 12 warns wrongly (-Wrestrict) on "literal" + string at -m32.
std::string kernel_alloc_call(std::size_t bytes) {
  std::string call = "kernel_alloc(";
  call += std::to_string(bytes);
  call += ")";
  return call;
}

std::vector<std::string> kernel_allocations() {
  std::vector<std::string> sites;
  for (const std::string& call : kernel().calls) {
    if (call.rfind("kernel_alloc(", 0) == 0) sites.push_back(call);
  }
  return sites;
}

class FilterAllocationFailure : public ::testing::TestWithParam<std::int32_t> {
 protected:
  void SetUp() override { reset_kernel(); }
};

TEST_P(FilterAllocationFailure, LoadReportsEveryFailureAndLeavesNothing) {
  const std::int32_t bits = GetParam();
  const std::vector<std::uint8_t> file =
      stream_of(filter_image(width, height, bits, pattern::structured, 3));
  const auto row_bytes = static_cast<std::size_t>(filter_stride(width, bits));
  const std::size_t raster = 4 * height * (bits == 1 ? 1 : 4);  // lines of 4 bytes
  const std::size_t gray = row_bytes * height;
  const std::int64_t blocks_before = outstanding_global_blocks();

  for (auto m : {failing_allocator::mode::once, failing_allocator::mode::for_ever}) {
    // The library's seam: the decode entry's block (grayscale: its planes'
    // scratch, then the block).
    std::int32_t result = 0;
    const std::vector<request> sites = fail_each_allocation(
        m,
        [&] {
          reset_kernel();
          kernel().files["page"] = file;
          load_setup load(width, height, bits);
          return load.run();
        },
        [&](std::int64_t n, std::int32_t failed) {
          EXPECT_EQ(failed, ABIC_FILTER_NO_MEMORY) << "seam allocation " << n;
          EXPECT_TRUE(kernel().delivered.empty()) << "seam allocation " << n;
          expect_nothing_left("seam", n, blocks_before);
        },
        &result);
    ASSERT_EQ(result, ABIC_FILTER_OK);
    EXPECT_EQ(kernel().delivered.size(), static_cast<std::size_t>(height));
    const std::vector<request> stated =
        bits == 1 ? std::vector<request>{{global, raster, false}}
                  : std::vector<request>{{heap, raster, false}, {global, gray, false}};
    EXPECT_EQ(sites, stated);
  }

  // The kernel's allocator: the row buffer and the file's bytes.  A failed
  // kernel_alloc ends the load at once (no kernel_alloc follows it), so
  // failing it once and failing it for ever after are the same runs.
  for (std::int64_t n = 1;; ++n) {
    reset_kernel();
    kernel().files["page"] = file;
    kernel().fail_alloc_at = n;
    load_setup load(width, height, bits);
    const std::int32_t result = load.run();
    if (kernel().alloc_calls < n) {
      ASSERT_EQ(result, ABIC_FILTER_OK);
      EXPECT_EQ(kernel_allocations(), (std::vector<std::string>{kernel_alloc_call(row_bytes),
                                                                kernel_alloc_call(file.size())}));
      break;
    }
    EXPECT_EQ(result, ABIC_FILTER_NO_MEMORY) << "kernel_alloc " << n;
    EXPECT_EQ(kernel().alloc_calls, n) << "a kernel_alloc followed the failed one";
    EXPECT_TRUE(kernel().delivered.empty()) << "kernel_alloc " << n;
    expect_nothing_left("kernel_alloc", n, blocks_before);
  }
}

TEST_P(FilterAllocationFailure, SaveReportsEveryFailureAndWritesNothing) {
  const std::int32_t bits = GetParam();
  const test_bitmap image = filter_image(width, height, bits, pattern::structured, 4);
  const std::size_t store = static_cast<std::size_t>(image.stride) * height;
  const std::size_t capacity = 4 * height * (bits == 1 ? 1 : 4);
  const std::int64_t blocks_before = outstanding_global_blocks();

  // The save's only allocator is the seam: its row store, then the encode
  // entry's stream block and, for 4 bits, its planes.  Its row buffer is the
  // kernel's, from begin_rows.
  for (auto m : {failing_allocator::mode::once, failing_allocator::mode::for_ever}) {
    std::int32_t result = 0;
    const std::vector<request> sites = fail_each_allocation(
        m,
        [&] {
          reset_kernel();
          save_setup save(image);
          return save.run();
        },
        [&](std::int64_t n, std::int32_t failed) {
          EXPECT_EQ(failed, ABIC_FILTER_NO_MEMORY) << "seam allocation " << n;
          EXPECT_EQ(kernel().bytes_written, 0) << "seam allocation " << n;
          expect_nothing_left("seam", n, blocks_before);
        },
        &result);
    ASSERT_EQ(result, ABIC_FILTER_OK);
    EXPECT_EQ(kernel().files["page"], stream_of(image));
    const std::vector<request> stated =
        bits == 1 ? std::vector<request>{{heap, store, false}, {global, capacity, false}}
                  : std::vector<request>{
                        {heap, store, false}, {global, capacity, false}, {heap, capacity, false}};
    EXPECT_EQ(sites, stated);
    EXPECT_EQ(kernel().count("kernel_alloc"), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(BitsPerPixel, FilterAllocationFailure, ::testing::Values(1, 4),
                         [](const auto& param) { return std::to_string(param.param) + "bpp"; });

}  // namespace
}  // namespace abic_test
