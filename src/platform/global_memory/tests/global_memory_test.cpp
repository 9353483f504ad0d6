// Windows global memory as the codec entries and their callers observe it.
// The same cases run against the portable stand-in on Linux and against the
// system's own calls on Windows (under Wine in CI), so a difference between
// the two shows up as a failure on one of them.  What Windows leaves open
// (whether a block moves, the size reported for a zero-byte block) is not
// asserted here; the stand-in's own choices are checked apart.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(_WIN32)
#include <windows.h>
#else
#include "abic/abic_global_memory.h"
#include "platform/global_memory/global_memory_stats.h"
#endif

namespace abic {
namespace {

std::size_t block_size(void* handle) {
#if defined(_WIN32)
  return GlobalSize(handle);
#else
  // Locking counts on a moveable block: undo it, so the size asks nothing.
  const std::size_t size = global_memory_block_size(GlobalLock(handle));
  GlobalUnlock(handle);
  return size;
#endif
}

TEST(GlobalMemory, FixedBlockHandleIsItsAddressAndKeepsNoLockCount) {
  void* handle = GlobalAlloc(GMEM_FIXED, 10);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(GlobalLock(handle), handle);
  EXPECT_EQ(GlobalLock(handle), handle);
  EXPECT_EQ(GlobalHandle(handle), handle);
  EXPECT_EQ(block_size(handle), 10u);
  // Unlocking a fixed block changes nothing, however often it is done:
  // Windows reports it as still locked.
  EXPECT_NE(GlobalUnlock(GlobalHandle(handle)), 0);
  EXPECT_NE(GlobalUnlock(GlobalHandle(handle)), 0);
  EXPECT_EQ(GlobalLock(handle), handle);
  EXPECT_EQ(GlobalFree(GlobalHandle(handle)), nullptr);
}

TEST(GlobalMemory, MoveableBlockHasAHandleApartAndCountsLocks) {
  void* handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 16);
  ASSERT_NE(handle, nullptr);
  auto* p = static_cast<unsigned char*>(GlobalLock(handle));
  ASSERT_NE(p, nullptr);
  EXPECT_NE(static_cast<void*>(p), handle);
  EXPECT_EQ(p[15], 0);
  EXPECT_EQ(block_size(handle), 16u);
  // Content that looks like a header must not confuse the handle lookup.
  std::memset(p, 0x44, 16);
  EXPECT_EQ(GlobalLock(handle), p);
  EXPECT_EQ(GlobalHandle(p), handle);
  EXPECT_NE(GlobalUnlock(handle), 0) << "still locked once";
  EXPECT_EQ(GlobalUnlock(handle), 0);
  EXPECT_EQ(GlobalUnlock(handle), 0) << "an unlocked block stays unlocked";
  EXPECT_EQ(GlobalHandle(p), handle) << "found even after the last unlock";
  EXPECT_EQ(GlobalFree(handle), nullptr);
}

TEST(GlobalMemory, ZeroByteBlocks) {
  void* fixed = GlobalAlloc(GMEM_FIXED, 0);
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(GlobalLock(fixed), fixed) << "a zero-byte fixed block is real and lockable";
  EXPECT_EQ(GlobalHandle(fixed), fixed);
  EXPECT_EQ(GlobalFree(GlobalHandle(fixed)), nullptr);

  void* moveable = GlobalAlloc(GMEM_MOVEABLE, 0);
  ASSERT_NE(moveable, nullptr) << "a zero-byte moveable block has a handle";
  EXPECT_EQ(GlobalLock(moveable), nullptr) << "but no address";
  EXPECT_EQ(GlobalUnlock(moveable), 0);
  EXPECT_EQ(GlobalFree(moveable), nullptr) << "and is freed by its handle";
}

TEST(GlobalMemory, NullHandles) {
  EXPECT_EQ(GlobalLock(nullptr), nullptr);
  EXPECT_EQ(GlobalHandle(nullptr), nullptr);
  EXPECT_EQ(GlobalUnlock(nullptr), 0);
}

TEST(GlobalMemory, ReAllocShrinksAFixedBlockKeepingItsBytes) {
  auto* p = static_cast<unsigned char*>(GlobalAlloc(GMEM_FIXED, 32));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 32; ++i) p[i] = static_cast<unsigned char>(i);
  // The handle returned for a fixed block is its new address, which may or
  // may not be the old one.
  auto* q = static_cast<unsigned char*>(GlobalReAlloc(p, 16, GMEM_MOVEABLE));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(GlobalLock(q), q) << "still a fixed block";
  EXPECT_EQ(GlobalHandle(q), q);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(q[i], i);
  EXPECT_EQ(block_size(q), 16u);
  EXPECT_EQ(GlobalFree(GlobalHandle(q)), nullptr);
}

TEST(GlobalMemory, FailedReAllocLeavesTheBlockAsItWas) {
  auto* p = static_cast<unsigned char*>(GlobalAlloc(GMEM_FIXED, 8));
  ASSERT_NE(p, nullptr);
  std::memset(p, 0x5A, 8);
  // A size no address space holds: refused without touching the block.
  EXPECT_EQ(GlobalReAlloc(p, std::numeric_limits<std::size_t>::max() - 1, GMEM_MOVEABLE), nullptr);
  EXPECT_EQ(GlobalHandle(p), p);
  EXPECT_EQ(block_size(p), 8u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(p[i], 0x5A);
  EXPECT_EQ(GlobalFree(p), nullptr);
}

TEST(GlobalMemory, ReAllocOfALockedMoveableBlockKeepsItsHandle) {
  void* handle = GlobalAlloc(GMEM_MOVEABLE, 16);
  ASSERT_NE(handle, nullptr);
  auto* p = static_cast<unsigned char*>(GlobalLock(handle));
  ASSERT_NE(p, nullptr);
  std::memset(p, 0x33, 16);
  EXPECT_EQ(GlobalReAlloc(handle, 4000, GMEM_MOVEABLE), handle);
  auto* q = static_cast<unsigned char*>(GlobalLock(handle));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(GlobalHandle(q), handle);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(q[i], 0x33);
  EXPECT_EQ(GlobalFree(handle), nullptr);
}

#if !defined(_WIN32)
// The stand-in's own choices, which Windows leaves open.

TEST(GlobalMemoryStandIn, ReAllocAlwaysMovesSoStaleAddressesShowUp) {
  void* p = GlobalAlloc(GMEM_FIXED, 32);
  ASSERT_NE(p, nullptr);
  void* q = GlobalReAlloc(p, 16, GMEM_MOVEABLE);
  ASSERT_NE(q, nullptr);
  EXPECT_NE(q, p);
  EXPECT_EQ(GlobalFree(q), nullptr);
}

TEST(GlobalMemoryStandIn, CountsOutstandingBlocks) {
  const std::int64_t before = global_memory_outstanding_blocks();
  void* fixed = GlobalAlloc(GMEM_FIXED, 4);
  void* moveable = GlobalAlloc(GMEM_MOVEABLE, 0);
  EXPECT_EQ(global_memory_outstanding_blocks(), before + 2);
  EXPECT_EQ(GlobalFree(fixed), nullptr);
  EXPECT_EQ(GlobalFree(moveable), nullptr);
  EXPECT_EQ(global_memory_outstanding_blocks(), before);
}
#endif

}  // namespace
}  // namespace abic
