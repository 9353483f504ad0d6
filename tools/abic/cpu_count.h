// How many threads the tool should run when asked for "one per core".
#ifndef ABIC_TOOL_CPU_COUNT_H
#define ABIC_TOOL_CPU_COUNT_H

namespace abic_tool {

// The CPUs this process may run on (its affinity, as taskset or a cpuset
// sets it), lowered to the CPU time a cgroup quota allows (cpu.max, or
// cpu.cfs_quota_us over cpu.cfs_period_us), rounded up; at least 1.  A
// container limited to 2 CPUs on a 64-core host gets 2, not 64 threads
// contending for its quota.
unsigned usable_cpu_count();

}  // namespace abic_tool

#endif
