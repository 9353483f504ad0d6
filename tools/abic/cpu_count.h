// How many threads the tool should run when asked for "one per core".
#ifndef ABIC_TOOL_CPU_COUNT_H
#define ABIC_TOOL_CPU_COUNT_H

#include <string>

namespace abic_tool {

// The CPUs this process may run on (its affinity, as taskset or a cpuset
// sets it), lowered to the CPU time a cgroup quota allows (cpu.max, or
// cpu.cfs_quota_us over cpu.cfs_period_us), rounded up; at least 1.  A
// container limited to 2 CPUs on a 64-core host gets 2, not 64 threads
// contending for its quota.
unsigned usable_cpu_count();

// The CPUs' worth of time the quotas of the process's cgroups allow,
// rounded up, or no_cpu_quota: `groups_file` is /proc/self/cgroup,
// `cgroup_root` where the hierarchies are mounted (/sys/fs/cgroup).
inline constexpr unsigned no_cpu_quota = ~0u;
unsigned cgroup_cpu_quota(const std::string& groups_file, const std::string& cgroup_root);

}  // namespace abic_tool

#endif
