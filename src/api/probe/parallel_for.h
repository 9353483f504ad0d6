// The size search's worker pool.
//
// The tool has a pool of the same shape (tools/abic/batch/parallel_for.h):
// the tool sees only the public headers and the library never includes the
// tool, and a pool is no part of the codec's public API, so each side keeps
// its own, in one place.
#ifndef ABIC_API_PROBE_PARALLEL_FOR_H
#define ABIC_API_PROBE_PARALLEL_FOR_H

#include <cstddef>
#include <functional>

namespace abic {

// Runs body(i) for each i in [0, count) on up to `threads` threads, the
// calling thread among them, each taking the next index when it is free.
// After a call throws, no further index starts; once all have stopped the
// first exception is rethrown.
void parallel_for(std::size_t count, unsigned threads,
                  const std::function<void(std::size_t)>& body);

// One per CPU this process may run on: its affinity where the system has
// one (taskset, a container's cpuset), else the machine's count; at least 1.
unsigned usable_threads();

}  // namespace abic

#endif
