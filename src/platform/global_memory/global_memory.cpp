// Windows global memory for platforms without it, written from the behaviour
// the codec entries and their callers rely on (see abic_global_memory.h).
//
// Layout.  Every block's bytes are preceded by a header:
//
//     [ block_header | bytes ... ]
//                    ^ address handed out by GlobalLock
//
// A fixed block's handle is that address.  A moveable block's handle is the
// address of a separate handle_record, itself stored behind a header of its
// own kind, so that every handle is told apart by the header before it and
// never by the caller's bytes.  The record points at the block (or at nothing
// for a zero-byte block), and the block's header points back at the record,
// which is how GlobalHandle(address) finds the handle.

#include "abic/abic_global_memory.h"

#if !defined(_WIN32)

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/global_memory/global_memory_stats.h"

namespace abic {
namespace {

constexpr std::uint32_t fixed_magic = 0x46495844;     // "FIXD"
constexpr std::uint32_t moveable_magic = 0x4D4F5645;  // "MOVE"
constexpr std::uint32_t handle_magic = 0x48414E44;    // "HAND"
constexpr std::uint32_t freed_magic = 0xDEADBEEF;

struct handle_record;

struct alignas(16) block_header {
  std::uint32_t magic;
  std::size_t size;
  handle_record* owner;  // null for a fixed block
};

struct handle_record {
  block_header* block;  // null for a zero-byte moveable block
  std::uint32_t lock_count;
};

std::atomic<std::int64_t> outstanding{0};

void* bytes_of(block_header* header) { return header + 1; }

block_header* header_of(const void* address, std::uint32_t magic) {
  if (address == nullptr) return nullptr;
  auto* header = const_cast<block_header*>(static_cast<const block_header*>(address) - 1);
  return header->magic == magic ? header : nullptr;
}

handle_record* as_moveable(void* handle) {
  return header_of(handle, handle_magic) != nullptr ? static_cast<handle_record*>(handle) : nullptr;
}

block_header* as_fixed(void* handle) { return header_of(handle, fixed_magic); }

block_header* new_block(std::uint32_t magic, std::size_t bytes, bool zero) {
  if (bytes > SIZE_MAX - sizeof(block_header)) return nullptr;
  auto* header = static_cast<block_header*>(std::malloc(sizeof(block_header) + bytes));
  if (header == nullptr) return nullptr;
  header->magic = magic;
  header->size = bytes;
  header->owner = nullptr;
  if (zero) std::memset(bytes_of(header), 0, bytes);
  return header;
}

void delete_block(block_header* header) {
  header->magic = freed_magic;
  std::free(header);
}

}  // namespace

std::int64_t global_memory_outstanding_blocks() { return outstanding.load(); }

std::size_t global_memory_block_size(const void* address) {
  const block_header* header = header_of(address, fixed_magic);
  if (header == nullptr) header = header_of(address, moveable_magic);
  return header != nullptr ? header->size : 0;
}

}  // namespace abic

using namespace abic;

extern "C" {

void* GlobalAlloc(unsigned int flags, size_t bytes) {
  const bool zero = (flags & GMEM_ZEROINIT) != 0;
  if ((flags & GMEM_MOVEABLE) == 0) {
    block_header* header = new_block(fixed_magic, bytes, zero);
    if (header == nullptr) return nullptr;
    ++outstanding;
    return bytes_of(header);
  }
  block_header* record_header = new_block(handle_magic, sizeof(handle_record), false);
  if (record_header == nullptr) return nullptr;
  auto* record = static_cast<handle_record*>(bytes_of(record_header));
  record->lock_count = 0;
  record->block = nullptr;
  if (bytes > 0) {
    record->block = new_block(moveable_magic, bytes, zero);
    if (record->block == nullptr) {
      delete_block(record_header);
      return nullptr;
    }
    record->block->owner = record;
  }
  ++outstanding;
  return record;
}

void* GlobalLock(void* handle) {
  if (handle_record* record = as_moveable(handle)) {
    if (record->block == nullptr) return nullptr;
    ++record->lock_count;
    return bytes_of(record->block);
  }
  return as_fixed(handle) != nullptr ? handle : nullptr;
}

int GlobalUnlock(void* handle) {
  if (handle_record* record = as_moveable(handle)) {
    if (record->lock_count > 0) --record->lock_count;
    return record->lock_count > 0 ? 1 : 0;
  }
  // A fixed block keeps no lock count and so never becomes unlocked: Windows
  // answers nonzero ("still locked") for it, however often it is unlocked.
  return as_fixed(handle) != nullptr ? 1 : 0;
}

void* GlobalHandle(const void* address) {
  if (header_of(address, fixed_magic) != nullptr) return const_cast<void*>(address);
  block_header* header = header_of(address, moveable_magic);
  return header != nullptr ? header->owner : nullptr;
}

void* GlobalReAlloc(void* handle, size_t bytes, unsigned int flags) {
  if (handle_record* record = as_moveable(handle)) {
    if (record->lock_count > 0 && (flags & GMEM_MOVEABLE) == 0) return nullptr;
    block_header* moved = nullptr;
    if (bytes > 0) {
      moved = new_block(moveable_magic, bytes, false);
      if (moved == nullptr) return nullptr;
      moved->owner = record;
      if (record->block != nullptr) {
        std::memcpy(bytes_of(moved), bytes_of(record->block),
                    bytes < record->block->size ? bytes : record->block->size);
      }
    }
    if (record->block != nullptr) delete_block(record->block);
    record->block = moved;
    return record;
  }
  block_header* header = as_fixed(handle);
  if (header == nullptr) return nullptr;
  // A fixed block may move only when the caller allows it; this
  // implementation then always moves it, so stale addresses show up.
  if ((flags & GMEM_MOVEABLE) == 0) {
    if (bytes > header->size) return nullptr;
    header->size = bytes;
    return handle;
  }
  block_header* moved = new_block(fixed_magic, bytes, false);
  if (moved == nullptr) return nullptr;
  std::memcpy(bytes_of(moved), bytes_of(header), bytes < header->size ? bytes : header->size);
  delete_block(header);
  return bytes_of(moved);
}

void* GlobalFree(void* handle) {
  if (handle_record* record = as_moveable(handle)) {
    if (record->block != nullptr) delete_block(record->block);
    delete_block(header_of(record, handle_magic));
    --outstanding;
    return nullptr;
  }
  if (block_header* header = as_fixed(handle)) {
    delete_block(header);
    --outstanding;
    return nullptr;
  }
  return handle;
}

}  // extern "C"

#endif  // !_WIN32
