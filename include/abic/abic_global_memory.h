/*
 * Windows global memory, for platforms that do not have it.
 *
 * The codec entries hand their results over as global memory blocks, and the
 * receiver releases them as on Windows:
 *
 *     GlobalUnlock(GlobalHandle(p));
 *     GlobalFree(GlobalHandle(p));
 *
 * On Windows these are the system's own calls (include <windows.h>); this
 * header declares nothing there.  Elsewhere the library exports its own
 * implementation of the six calls under the same names, behaving as Windows
 * does where the entries can observe it:
 *
 *  - A GMEM_FIXED block's handle is its address, and locking it gives that
 *    address.  A zero-byte GMEM_FIXED block is real and lockable.
 *  - A GMEM_MOVEABLE block has a handle distinct from its address and a lock
 *    count; GlobalHandle(address) gives the handle back.  A zero-byte
 *    GMEM_MOVEABLE block has a handle, but locking it gives null.
 *  - GlobalReAlloc(handle, bytes, GMEM_MOVEABLE) of a fixed block returns the
 *    block's new address, or null leaving the block as it was.  This
 *    implementation moves the block whenever it can, so that any use of a
 *    stale address shows up.
 *  - GlobalFree returns null on success and the handle on failure;
 *    GlobalUnlock returns nonzero while the block stays locked, which a
 *    fixed block, keeping no lock count, always does.
 *
 * Not thread-safe against concurrent use of the same block, as on Windows;
 * different blocks may be used from different threads.
 */
#ifndef ABIC_ABIC_GLOBAL_MEMORY_H
#define ABIC_ABIC_GLOBAL_MEMORY_H

#if !defined(_WIN32)

#include <stddef.h>

#include "abic/abic_export.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u

/* Allocates `bytes` bytes; returns the handle, or null when no memory. */
ABIC_API void* GlobalAlloc(unsigned int flags, size_t bytes);

/* Locks a block: its address (a fixed block's handle itself), or null when
 * the handle is null, invalid, or a zero-byte moveable block. */
ABIC_API void* GlobalLock(void* handle);

/* Undoes one lock; nonzero while the block is still locked (always for a
 * fixed block), 0 once a moveable block is unlocked or for a null handle. */
ABIC_API int GlobalUnlock(void* handle);

/* Resizes a block; returns its handle (a fixed block's new address), or null
 * on failure, leaving the block unchanged. */
ABIC_API void* GlobalReAlloc(void* handle, size_t bytes, unsigned int flags);

/* The handle of the block at `address`, or null if there is none. */
ABIC_API void* GlobalHandle(const void* address);

/* Releases a block; null on success, the handle on failure. */
ABIC_API void* GlobalFree(void* handle);

#ifdef __cplusplus
}
#endif

#endif /* !_WIN32 */

#endif /* ABIC_ABIC_GLOBAL_MEMORY_H */
