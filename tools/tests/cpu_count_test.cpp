// "One thread per core" follows the CPUs the process may use: pinned to
// fewer CPUs than the machine has, it gets that many threads; in a cgroup
// with a CPU quota, the quota's worth, from its own group or one above.

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

// A cgroup tree in a temporary folder: the process's groups file and the
// files under the mount root, as (relative path, content) pairs.
class fake_cgroups {
 public:
  fake_cgroups(const std::string& groups,
               const std::vector<std::pair<std::string, std::string>>& files)
      : root_(std::filesystem::temp_directory_path() /
              ("abic-cgroups-" + std::to_string(::getpid()) + "-" + std::to_string(serial_++))) {
    std::filesystem::create_directories(root_ / "fs");
    std::ofstream(root_ / "cgroup") << groups;
    for (const auto& [path, content] : files) {
      const std::filesystem::path file = root_ / "fs" / path;
      std::filesystem::create_directories(file.parent_path());
      std::ofstream(file) << content;
    }
  }
  ~fake_cgroups() { std::filesystem::remove_all(root_); }
  unsigned quota() const { return cgroup_cpu_quota(root_ / "cgroup", root_ / "fs"); }

 private:
  static inline int serial_ = 0;
  std::filesystem::path root_;
};

TEST(cgroup_cpu_quota, reads_the_quota_of_the_group_or_one_above) {
  struct quota_case {
    const char* name;
    std::string groups;
    std::vector<std::pair<std::string, std::string>> files;
    unsigned want;
  };
  const std::vector<quota_case> cases = {
      {"v2, 1.5 CPUs rounds up", "0::/job\n", {{"job/cpu.max", "150000 100000\n"}}, 2},
      {"v2, no quota", "0::/job\n", {{"job/cpu.max", "max 100000\n"}}, no_cpu_quota},
      {"v2, a parent's quota",
       "0::/a/b\n",
       {{"a/cpu.max", "300000 100000\n"}, {"a/b/cpu.max", "max 100000\n"}},
       3},
      {"v2, the tighter of two",
       "0::/a/b\n",
       {{"a/cpu.max", "300000 100000\n"}, {"a/b/cpu.max", "100000 100000\n"}},
       1},
      {"v1, cpu,cpuacct",
       "4:memory:/x\n3:cpu,cpuacct:/job\n",
       {{"cpu,cpuacct/job/cpu.cfs_quota_us", "400000\n"},
        {"cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}},
       4},
      {"v1, -1 is no quota",
       "3:cpu:/job\n",
       {{"cpu/job/cpu.cfs_quota_us", "-1\n"}, {"cpu/job/cpu.cfs_period_us", "100000\n"}},
       no_cpu_quota},
      {"v1, a controller named like cpu is not cpu",
       "3:cpuset:/job\n",
       {{"cpu/job/cpu.cfs_quota_us", "100000\n"}, {"cpu/job/cpu.cfs_period_us", "100000\n"}},
       no_cpu_quota},
      {"no groups file", "", {}, no_cpu_quota},
  };
  for (const quota_case& c : cases) {
    const fake_cgroups tree(c.groups, c.files);
    EXPECT_EQ(tree.quota(), c.want) << c.name;
  }
}

}  // namespace
}  // namespace abic_tool
