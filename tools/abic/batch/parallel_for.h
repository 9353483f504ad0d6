// The tool's worker pool: a batch's files on several threads.
//
// The library's size search has a pool of the same shape
// (src/api/probe/parallel_for.h): the tool sees only the public headers, the
// library never includes the tool, and a pool is no part of the codec's
// public API, so each side keeps its own, in one place.
#ifndef ABIC_TOOL_BATCH_PARALLEL_FOR_H
#define ABIC_TOOL_BATCH_PARALLEL_FOR_H

#include <cstddef>
#include <functional>

namespace abic_tool {

// Runs body(i) for each i in [0, count) on up to `threads` threads, the
// calling thread among them, each taking the next index when it is free.
// After a call throws, no further index starts; once all have stopped the
// first exception is rethrown.
void parallel_for(std::size_t count, std::size_t threads,
                  const std::function<void(std::size_t)>& body);

}  // namespace abic_tool

#endif
