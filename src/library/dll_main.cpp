// The DLL's attach and detach entry.  The library keeps no global state to set
// up or tear down, so every notification simply succeeds.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reason;
  (void)reserved;
  return TRUE;
}
