#ifndef ABIC_LIBRARY_TESTS_LOADED_LIBRARY_H
#define ABIC_LIBRARY_TESTS_LOADED_LIBRARY_H

// The built library as a host takes it: loaded by name at run time
// (LoadLibrary on Windows, dlopen elsewhere), each entry found by its plain
// name, and the blocks it hands over released with the receiver's own
// GlobalUnlock and GlobalFree of GlobalHandle.  A program that uses this
// links no layer of the library, so nothing can reach the entries except
// through the export table.

#include <cstdint>

#include "abic/abic.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace abic_test {

#if defined(_WIN32)
// Windows looks beside the program first, where the build puts the DLL.
inline const char* const library_name = ABIC_LIBRARY_FILE_NAME;
#else
inline const char* const library_name = ABIC_LIBRARY_FILE;
#endif

class loaded_library {
 public:
  loaded_library() {
#if defined(_WIN32)
    module_ = LoadLibraryA(library_name);
#else
    module_ = dlopen(library_name, RTLD_NOW | RTLD_LOCAL);
#endif
  }
  ~loaded_library() {
    if (module_ == nullptr) return;
#if defined(_WIN32)
    FreeLibrary(module_);
#else
    dlclose(module_);
#endif
  }
  loaded_library(const loaded_library&) = delete;
  loaded_library& operator=(const loaded_library&) = delete;

  bool loaded() const { return module_ != nullptr; }

  // The entry named `name`, typed as `T` (a pointer to the declared function).
  template <typename T>
  T find(const char* name) const {
#if defined(_WIN32)
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
#else
    return reinterpret_cast<T>(dlsym(module_, name));
#endif
  }

 private:
#if defined(_WIN32)
  HMODULE module_ = nullptr;
#else
  void* module_ = nullptr;
#endif
};

// The receiver's calls: the system's on Windows; elsewhere the stand-in's,
// which the library itself exports.
struct global_calls {
  decltype(&GlobalHandle) handle = nullptr;
  decltype(&GlobalUnlock) unlock = nullptr;
  decltype(&GlobalFree) free = nullptr;
};

inline global_calls receiver_calls(const loaded_library& library) {
#if defined(_WIN32)
  (void)library;
  return {&GlobalHandle, &GlobalUnlock, &GlobalFree};
#else
  return {library.find<decltype(&GlobalHandle)>("GlobalHandle"),
          library.find<decltype(&GlobalUnlock)>("GlobalUnlock"),
          library.find<decltype(&GlobalFree)>("GlobalFree")};
#endif
}

}  // namespace abic_test

#endif
