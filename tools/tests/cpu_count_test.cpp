// "One thread per core" follows the CPUs the process may use: pinned to
// fewer CPUs than the machine has, it gets that many threads.

#include <gtest/gtest.h>
#include <sched.h>

#include "cpu_count.h"

namespace abic_tool {
namespace {

// Restores the thread's affinity however the test ends.
class pinned_to_first_cpus {
 public:
  explicit pinned_to_first_cpus(int count) {
    saved_ok_ = ::sched_getaffinity(0, sizeof saved_, &saved_) == 0;
    cpu_set_t narrow;
    CPU_ZERO(&narrow);
    for (std::size_t cpu = 0, taken = 0;
         cpu < CPU_SETSIZE && taken < static_cast<std::size_t>(count); ++cpu) {
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &narrow);
        ++taken;
      }
    }
    pinned_ = saved_ok_ && ::sched_setaffinity(0, sizeof narrow, &narrow) == 0;
  }
  ~pinned_to_first_cpus() {
    if (saved_ok_) ::sched_setaffinity(0, sizeof saved_, &saved_);
  }
  bool pinned() const { return pinned_; }

 private:
  cpu_set_t saved_{};
  bool saved_ok_ = false;
  bool pinned_ = false;
};

TEST(usable_cpu_count, follows_the_affinity) {
  const unsigned all = usable_cpu_count();
  ASSERT_GE(all, 1u);
  for (int count : {1, 2}) {
    const pinned_to_first_cpus pin(count);
    if (!pin.pinned()) GTEST_SKIP() << "cannot change this thread's CPU affinity";
    const unsigned usable = usable_cpu_count();
    EXPECT_GE(usable, 1u);
    EXPECT_LE(usable, static_cast<unsigned>(count)) << "pinned to " << count << " CPUs";
  }
  EXPECT_EQ(usable_cpu_count(), all) << "the affinity, restored, counts again";
}

}  // namespace
}  // namespace abic_tool
