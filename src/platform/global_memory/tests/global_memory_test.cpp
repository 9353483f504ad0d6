// The portable global memory behaves as Windows does where the codec entries
// and their callers can observe it.

#include <gtest/gtest.h>

#include <cstring>

#include "abic/abic_global_memory.h"
#include "platform/global_memory/global_memory_stats.h"

namespace abic {
namespace {

TEST(GlobalMemory, FixedBlockHandleIsItsAddress) {
  void* handle = GlobalAlloc(GMEM_FIXED, 10);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(GlobalLock(handle), handle);
  EXPECT_EQ(GlobalHandle(handle), handle);
  EXPECT_EQ(global_memory_block_size(handle), 10u);
  GlobalUnlock(GlobalHandle(handle));
  EXPECT_EQ(GlobalFree(GlobalHandle(handle)), nullptr);
}

TEST(GlobalMemory, MoveableBlockHasAHandleApartAndCountsLocks) {
  const std::int64_t before = global_memory_outstanding_blocks();
  void* handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 16);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(global_memory_outstanding_blocks(), before + 1);
  auto* p = static_cast<unsigned char*>(GlobalLock(handle));
  ASSERT_NE(p, nullptr);
  EXPECT_NE(static_cast<void*>(p), handle);
  EXPECT_EQ(p[15], 0);
  // Content that looks like a header must not confuse the handle lookup.
  std::memset(p, 0x44, 16);
  EXPECT_EQ(GlobalLock(handle), p);
  EXPECT_EQ(GlobalHandle(p), handle);
  EXPECT_NE(GlobalUnlock(handle), 0) << "still locked once";
  EXPECT_EQ(GlobalUnlock(handle), 0);
  EXPECT_EQ(GlobalHandle(p), handle) << "found even after the last unlock";
  EXPECT_EQ(GlobalFree(handle), nullptr);
  EXPECT_EQ(global_memory_outstanding_blocks(), before);
}

TEST(GlobalMemory, ZeroByteBlocks) {
  void* fixed = GlobalAlloc(GMEM_FIXED, 0);
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(GlobalLock(fixed), fixed) << "a zero-byte fixed block is real and lockable";
  EXPECT_EQ(GlobalFree(fixed), nullptr);
  void* moveable = GlobalAlloc(GMEM_MOVEABLE, 0);
  ASSERT_NE(moveable, nullptr) << "a zero-byte moveable block has a handle";
  EXPECT_EQ(GlobalLock(moveable), nullptr) << "but no address";
  EXPECT_EQ(GlobalFree(moveable), nullptr);
  EXPECT_EQ(GlobalLock(nullptr), nullptr);
}

TEST(GlobalMemory, ReAllocMovesAFixedBlockKeepingItsBytes) {
  auto* p = static_cast<unsigned char*>(GlobalAlloc(GMEM_FIXED, 32));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 32; ++i) p[i] = static_cast<unsigned char>(i);
  auto* q = static_cast<unsigned char*>(GlobalReAlloc(p, 16, GMEM_MOVEABLE));
  ASSERT_NE(q, nullptr);
  EXPECT_NE(q, p) << "the stand-in always moves, so stale addresses show up";
  EXPECT_EQ(GlobalHandle(q), q);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(q[i], i);
  EXPECT_EQ(global_memory_block_size(q), 16u);
  EXPECT_EQ(GlobalFree(q), nullptr);
}

TEST(GlobalMemory, FreeOfAnUnknownHandleFails) {
  void* p = GlobalAlloc(GMEM_FIXED, 8);
  void* record = GlobalAlloc(GMEM_MOVEABLE, 8);
  ASSERT_EQ(GlobalFree(record), nullptr);
  EXPECT_EQ(GlobalHandle(nullptr), nullptr);
  EXPECT_EQ(GlobalFree(p), nullptr);
}

}  // namespace
}  // namespace abic
