/* The public C header compiles as C and every codec entry can be called. */
#include "abic/abic.h"

/* On Windows the blocks are released with the system's calls. */
#if defined(_WIN32)
#include <windows.h>
#endif

int main(void) {
  uint8_t page[64] = {0x80};
  uint8_t* stream = 0;
  uint8_t* bitmap = 0;
  int32_t size = 0;
  if (Vx_EncodeABIC(page, 1, 64, 8, &stream, &size, 1) != ABIC_RESULT_OK) return 1;
  if (Vx_DecodeABIC(stream, size, &bitmap, 1, 64, 8, 1) != ABIC_RESULT_OK) return 2;
  if (bitmap[0] != 0x80 || bitmap[1] != 0 || bitmap[63] != 0) return 3;
  GlobalUnlock(GlobalHandle(stream));
  GlobalFree(GlobalHandle(stream));
  GlobalUnlock(GlobalHandle(bitmap));
  GlobalFree(GlobalHandle(bitmap));
  return 0;
}
