#ifndef ABIC_TESTS_SUPPORT_WINDOWS_GLOBAL_BLOCK_COUNTER_H
#define ABIC_TESTS_SUPPORT_WINDOWS_GLOBAL_BLOCK_COUNTER_H

#include <cstdint>

namespace abic_test {

// Windows only: the global memory blocks this program has allocated and not
// yet freed, or -1 when its calls could not be counted.
std::int64_t windows_outstanding_global_blocks();

}  // namespace abic_test

#endif
