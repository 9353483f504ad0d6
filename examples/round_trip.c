/*
 * Encodes a synthetic bi-level document page with Vx_EncodeABIC, decodes it
 * back with Vx_DecodeABIC, checks every pixel and prints the sizes.  Written
 * in C to show the entries need nothing from C++.
 *
 *   round_trip [WIDTH HEIGHT]      (default 1728 x 2376, a fax page)
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "abic/abic.h"

/* The blocks the entries hand over are Windows global memory: on Windows the
 * system's calls release them, elsewhere abic.h declares the library's own. */
#if defined(_WIN32)
#include <windows.h>
#endif

static int32_t stride_of(int32_t width, int32_t align) {
  return align * ((width + 8 * align - 1) / (8 * align));
}

/* Lines of "text": short black runs in rows of glyph-sized boxes, with margins. */
static void draw_page(uint8_t* page, int32_t width, int32_t height, int32_t stride) {
  uint32_t seed = 12345u;
  memset(page, 0, (size_t)stride * (size_t)height);
  for (int32_t y = height / 12; y < height - height / 12; y += 40) {
    for (int32_t x = width / 10; x < width - width / 10; x += 22) {
      seed = seed * 1103515245u + 12345u;
      if ((seed >> 16) % 7 == 0) continue; /* a space between words */
      for (int32_t dy = 0; dy < 24; ++dy) {
        for (int32_t dx = 0; dx < 16; ++dx) {
          uint32_t bit = (seed >> ((dx * 3 + dy) % 24)) & 1u;
          if (dx < 2 || dy > 20 || bit)
            page[(size_t)(y + dy) * (size_t)stride + (size_t)((x + dx) >> 3)] |=
                (uint8_t)(0x80u >> ((x + dx) & 7));
        }
      }
    }
  }
}

int main(int argc, char** argv) {
  int32_t width = argc > 2 ? atoi(argv[1]) : 1728;
  int32_t height = argc > 2 ? atoi(argv[2]) : 2376;
  const int32_t align = 4;
  int32_t stride = stride_of(width, align);
  uint8_t* page = malloc((size_t)stride * (size_t)height);
  uint8_t* stream = NULL;
  uint8_t* decoded = NULL;
  int32_t stream_size = 0;
  int32_t result;
  clock_t start;
  double encode_ms, decode_ms;
  if (page == NULL) return 1;
  draw_page(page, width, height, stride);

  start = clock();
  result = Vx_EncodeABIC(page, align, width, height, &stream, &stream_size, 1);
  encode_ms = 1000.0 * (double)(clock() - start) / CLOCKS_PER_SEC;
  if (result != ABIC_RESULT_OK) {
    fprintf(stderr, "round_trip: Vx_EncodeABIC failed with %d\n", (int)result);
    return 1;
  }
  start = clock();
  result = Vx_DecodeABIC(stream, stream_size, &decoded, align, width, height, 1);
  decode_ms = 1000.0 * (double)(clock() - start) / CLOCKS_PER_SEC;
  if (result != ABIC_RESULT_OK) {
    fprintf(stderr, "round_trip: Vx_DecodeABIC failed with %d\n", (int)result);
    return 1;
  }
  if (memcmp(page, decoded, (size_t)stride * (size_t)height) != 0) {
    fprintf(stderr, "round_trip: decoded page differs\n");
    return 1;
  }
  printf("page %d x %d: raw %d bytes, ABIC %d bytes (%.1f:1), encode %.1f ms, decode %.1f ms\n",
         (int)width, (int)height, (int)(stride * height), (int)stream_size,
         (double)(stride * height) / (double)stream_size, encode_ms, decode_ms);

  GlobalUnlock(GlobalHandle(stream));
  GlobalFree(GlobalHandle(stream));
  GlobalUnlock(GlobalHandle(decoded));
  GlobalFree(GlobalHandle(decoded));
  free(page);
  return 0;
}
