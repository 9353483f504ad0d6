// Where a writer's bytes go: a file being written, standard output, or memory.
#ifndef ABIC_TOOL_BYTE_OUTPUT_H
#define ABIC_TOOL_BYTE_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "status.h"

namespace abic_tool {

class byte_output {
 public:
  virtual ~byte_output() = default;
  // Takes `size` bytes; a failure (a full disk, a closed pipe) says why.
  virtual status write(const std::uint8_t* data, std::size_t size) = 0;
  // A descriptor of a regular file, positioned at its start and written
  // from there, for a writer that must seek back; -1 when there is none
  // (standard output, memory), and the writer goes through a temporary.
  virtual int seekable_descriptor() { return -1; }
};

// Collects everything in memory: for tests.
class memory_output final : public byte_output {
 public:
  status write(const std::uint8_t* data, std::size_t size) override {
    bytes.insert(bytes.end(), data, data + size);
    return status::ok();
  }
  std::vector<std::uint8_t> bytes;
};

}  // namespace abic_tool

#endif
