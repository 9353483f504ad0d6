/*
 * Works out how many threads are worth running by taking the smallest of several limits: the
 * scheduler's affinity mask and the CPU quotas of the process's cgroups, in both the v1 and v2
 * layouts. A source that is absent, unreadable or sets no limit yields a sentinel that never wins
 * the minimum. Only if no source gives a number is the hardware count used.
 */
#include "cpu_count.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace abic_tool {
namespace {

// The largest unsigned value, so std::min drops it whenever a real limit is present.
constexpr unsigned unlimited = no_cpu_quota;

unsigned affinity_count() {
  // The set grows until it holds every CPU the kernel knows of.
  for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(static_cast<unsigned>(cpus));
    if (set == nullptr) break;
    const std::size_t size = CPU_ALLOC_SIZE(static_cast<unsigned>(cpus));
    CPU_ZERO_S(size, set);
    const int got = ::sched_getaffinity(0, size, set);
    const int count = got == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    // An empty mask is treated as no information, not as zero CPUs.
    if (got == 0) return count > 0 ? static_cast<unsigned>(count) : unlimited;
    // EINVAL is how the kernel says the mask is too small, so only that error is worth another,
    // doubled try.
    if (errno != EINVAL) break;
  }
  return unlimited;
}

// CPUs' worth of time a quota of `quota` per `period` gives, rounded up.
unsigned quota_cpus(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return unlimited;
  // A quota of 150000 per 100000 gives (150000 + 99999) / 100000 = 2, and one of 50000 gives 1.
  return static_cast<unsigned>(std::max<long long>(1, (quota + period - 1) / period));
}

// cgroup v2 "cpu.max": "max 100000" or "200000 100000".
unsigned cpu_max_file(const std::string& path) {
  std::ifstream file(path);
  std::string quota;
  long long period = 0;
  if (!(file >> quota >> period) || quota == "max") return unlimited;
  try {
    // The quota is read as text because it may be the word "max"; stoll throws on other text that
    // is not a number or is out of range.
    return quota_cpus(std::stoll(quota), period);
  } catch (const std::exception&) {
    return unlimited;
  }
}

// cgroup v1: cpu.cfs_quota_us (-1 for none) over cpu.cfs_period_us.
unsigned cfs_files(const std::string& dir) {
  std::ifstream quota_file(dir + "/cpu.cfs_quota_us");
  std::ifstream period_file(dir + "/cpu.cfs_period_us");
  long long quota = -1;
  long long period = 0;
  if (!(quota_file >> quota) || !(period_file >> period)) return unlimited;
  return quota_cpus(quota, period);
}

// `dir` and each folder above it up to `root`: a quota anywhere above
// the process's own group limits it too.
std::vector<std::string> up_to(const std::string& root, std::string relative) {
  // "/a/b" yields root/a/b, root/a and then root itself. Trailing slashes are stripped on each
  // pass, so a path of "/" gives the root just once.
  std::vector<std::string> dirs;
  for (;;) {
    while (!relative.empty() && relative.back() == '/') relative.pop_back();
    dirs.push_back(root + relative);
    if (relative.empty()) break;
    const std::size_t slash = relative.find_last_of('/');
    relative.erase(slash == std::string::npos ? 0 : slash);
  }
  return dirs;
}

}  // namespace

unsigned cgroup_cpu_quota(const std::string& groups_file, const std::string& cgroup_root) {
  std::ifstream groups(groups_file);
  unsigned count = unlimited;
  std::string line;
  while (std::getline(groups, line)) {
    // "ID:CONTROLLERS:PATH"; v2 has ID 0 and no controllers.
    const std::size_t first = line.find(':');
    // Only the first two colons separate fields, so a path holding colons stays whole.
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (controllers.empty()) {
      for (const std::string& dir : up_to(cgroup_root, path)) {
        count = std::min(count, cpu_max_file(dir + "/cpu.max"));
      }
      continue;
    }
    std::stringstream names(controllers);
    std::string name;
    // Names are compared whole, so "cpuset" or "cpuacct" alone does not count as the cpu
    // controller.
    bool has_cpu = false;
    while (std::getline(names, name, ',')) has_cpu = has_cpu || name == "cpu";
    if (!has_cpu) continue;
    // The v1 controller may be mounted under either name; the one that does not exist adds no
    // limit.
    for (const std::string& mount : {cgroup_root + "/cpu", cgroup_root + "/cpu,cpuacct"}) {
      for (const std::string& dir : up_to(mount, path)) count = std::min(count, cfs_files(dir));
    }
  }
  return count;
}

unsigned usable_cpu_count() {
  unsigned count =
      std::min(affinity_count(), cgroup_cpu_quota("/proc/self/cgroup", "/sys/fs/cgroup"));
  if (count == unlimited) count = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when it does not know, hence the floor of 1.
  return std::max(1u, count);
}

}  // namespace abic_tool
