// abic_peak_memory: codes one image once through the C entries and reports
// how much the process's peak resident memory grew during the call.
//
//   abic_peak_memory decode STREAM WIDTH HEIGHT
//   abic_peak_memory encode PBM
//
// The input is read whole before the call and the resident size noted; the
// peak (VmHWM) after the call, less that, is what the call needed beyond its
// input: the output block plus any scratch and stack.  Run it under
// /usr/bin/time -v for the whole process's figure as well.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "abic/abic.h"

namespace {

long status_kib(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long value = -1;
  const std::size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, field, n) == 0) value = std::atol(line + n + 1);
  }
  std::fclose(f);
  return value;
}

std::vector<std::uint8_t> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void release(std::uint8_t* p) {
  void* h = GlobalHandle(p);
  GlobalUnlock(h);
  GlobalFree(h);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && std::strcmp(argv[1], "decode") == 0) {
    const std::vector<std::uint8_t> stream = read_file(argv[2]);
    const int width = std::atoi(argv[3]);
    const int height = std::atoi(argv[4]);
    const long before = status_kib("VmRSS:");
    std::uint8_t* bitmap = nullptr;
    if (Vx_DecodeABIC(stream.data(), static_cast<std::int32_t>(stream.size()), &bitmap, 1, width,
                      height, 1) != ABIC_RESULT_OK) {
      return 1;
    }
    const long peak = status_kib("VmHWM:");
    const long bitmap_kib = (static_cast<long>(width + 7) / 8 * height + 1023) / 1024;
    std::printf(
        "decode: peak grew by %ld KiB during the call; output bitmap %ld KiB, "
        "so %ld KiB beyond it\n",
        peak - before, bitmap_kib, peak - before - bitmap_kib);
    release(bitmap);
    return 0;
  }
  if (argc >= 3 && std::strcmp(argv[1], "encode") == 0) {
    const std::vector<std::uint8_t> file = read_file(argv[2]);
    int width = 0, height = 0, used = 0;
    if (std::sscanf(reinterpret_cast<const char*>(file.data()), "P4 %d %d%n", &width, &height,
                    &used) != 2) {
      return 1;
    }
    const std::uint8_t* pels = file.data() + used + 1;
    const long before = status_kib("VmRSS:");
    std::uint8_t* stream = nullptr;
    std::int32_t size = 0;
    if (Vx_EncodeABIC(pels, 1, width, height, &stream, &size, 1) != ABIC_RESULT_OK) return 1;
    const long peak = status_kib("VmHWM:");
    const long block_kib = (static_cast<long>(width + 7) / 8 * height + 1023) / 1024;
    std::printf(
        "encode: peak grew by %ld KiB during the call; the stream block (its capacity, "
        "the raw raster size) is %ld KiB and holds a %d-byte stream, so %ld KiB beyond "
        "the block\n",
        peak - before, block_kib, size, peak - before - block_kib);
    release(stream);
    return 0;
  }
  std::fprintf(stderr, "usage: abic_peak_memory decode STREAM W H | encode PBM\n");
  return 2;
}
