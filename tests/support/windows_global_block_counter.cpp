// Counts the global memory blocks a Windows test program holds, so that its
// leak checks mean what they mean over the portable stand-in, which counts
// its own blocks.  Before main, the program's import slots for GlobalAlloc
// and GlobalFree are pointed at counting wrappers around the system's calls.
// The library's objects are linked into each test program, so every block
// they hand over, and every release by the test, goes through these slots.
// A DLL the program loads keeps its own imports and is not counted.

#include "support/windows_global_block_counter.h"

#if defined(_WIN32)

#include <windows.h>

#include <atomic>

namespace abic_test {
namespace {

using global_alloc_call = HGLOBAL(WINAPI*)(UINT, SIZE_T);
using global_free_call = HGLOBAL(WINAPI*)(HGLOBAL);

global_alloc_call system_alloc = nullptr;
global_free_call system_free = nullptr;
std::atomic<std::int64_t> outstanding{0};

HGLOBAL WINAPI counting_alloc(UINT flags, SIZE_T bytes) {
  HGLOBAL handle = system_alloc(flags, bytes);
  if (handle != nullptr) ++outstanding;
  return handle;
}

// GlobalFree answers null on success, also for a null handle, which frees
// nothing.
HGLOBAL WINAPI counting_free(HGLOBAL handle) {
  HGLOBAL refused = system_free(handle);
  if (handle != nullptr && refused == nullptr) --outstanding;
  return refused;
}

// Points every import slot of `module` that holds `from` at `to`; false when
// there is none.
bool redirect_imports(HMODULE module, void* from, void* to) {
  auto* base = reinterpret_cast<unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (directory.VirtualAddress == 0) return false;
  bool redirected = false;
  for (auto* dll =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
       dll->Name != 0; ++dll) {
    for (auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->FirstThunk);
         slot->u1.Function != 0; ++slot) {
      if (reinterpret_cast<void*>(slot->u1.Function) != from) continue;
      DWORD protection = 0;
      if (!VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE,
                          &protection)) {
        return false;
      }
      slot->u1.Function = reinterpret_cast<decltype(slot->u1.Function)>(to);
      VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, protection, &protection);
      redirected = true;
    }
  }
  return redirected;
}

template <typename T>
T system_call(const char* name) {
  return reinterpret_cast<T>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), name)));
}

bool install_counter() {
  system_alloc = system_call<global_alloc_call>("GlobalAlloc");
  system_free = system_call<global_free_call>("GlobalFree");
  if (system_alloc == nullptr || system_free == nullptr) return false;
  HMODULE program = GetModuleHandleA(nullptr);
  const bool alloc_counted = redirect_imports(program, reinterpret_cast<void*>(system_alloc),
                                              reinterpret_cast<void*>(&counting_alloc));
  const bool free_counted = redirect_imports(program, reinterpret_cast<void*>(system_free),
                                             reinterpret_cast<void*>(&counting_free));
  return alloc_counted && free_counted;
}

// Installed during static initialisation, before any test allocates.
const bool counter_installed = install_counter();

}  // namespace

std::int64_t windows_outstanding_global_blocks() {
  return counter_installed ? outstanding.load() : -1;
}

}  // namespace abic_test

#endif  // _WIN32
