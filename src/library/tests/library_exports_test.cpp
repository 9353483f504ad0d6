// The library as a host takes it (loaded_library.h): each entry found by its
// plain name and called through the pointer found, and the blocks it hands
// over released by the receiver.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "abic/abic.h"
#include "abic/abic_filter.h"
#include "common/row_stride.h"
#include "filter/kernel_interface.h"
#include "loaded_library.h"
#include "support/test_images.h"

namespace abic_test {
namespace {

#if defined(_WIN32)
const char* const entry_names[] = {"Vx_DecodeABIC", "Vx_EncodeABIC", "fltLoad", "fltSave",
                                   "DllMain"};
#else
const char* const entry_names[] = {"Vx_DecodeABIC", "Vx_EncodeABIC", "fltLoad", "fltSave"};
#endif

#if defined(_WIN32)
std::size_t block_size(void* address) { return GlobalSize(GlobalHandle(address)); }
#endif

TEST(LoadedLibrary, FindsEveryEntryByItsPlainName) {
  const loaded_library library;
  ASSERT_TRUE(library.loaded()) << library_name;
  for (const char* name : entry_names) {
    EXPECT_NE(library.find<void*>(name), nullptr) << name;
  }
}

#if defined(_WIN32)
TEST(LoadedLibrary, DllMainReportsSuccessAndDoesNothingElse) {
  const loaded_library library;
  ASSERT_TRUE(library.loaded());
  using dll_main = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);
  const auto entry = library.find<dll_main>("DllMain");
  ASSERT_NE(entry, nullptr);
  for (const DWORD reason :
       {DWORD{DLL_PROCESS_ATTACH}, DWORD{DLL_THREAD_ATTACH}, DWORD{DLL_THREAD_DETACH}}) {
    EXPECT_EQ(entry(nullptr, reason, nullptr), TRUE) << "reason " << reason;
  }
}
#endif

// Both codec entries through their pointers, in both modes.  A wrong calling
// convention or argument order shows up as a wrong result or a crash; a
// block the receiver cannot release, as a failing GlobalFree.
TEST(LoadedLibrary, CodecEntriesRoundTripAndHandOverReleasableBlocks) {
  const loaded_library library;
  ASSERT_TRUE(library.loaded());
  const auto encode = library.find<decltype(&Vx_EncodeABIC)>("Vx_EncodeABIC");
  const auto decode = library.find<decltype(&Vx_DecodeABIC)>("Vx_DecodeABIC");
  const global_calls global = receiver_calls(library);
  ASSERT_NE(encode, nullptr);
  ASSERT_NE(decode, nullptr);
  ASSERT_NE(global.handle, nullptr);
  ASSERT_NE(global.unlock, nullptr);
  ASSERT_NE(global.free, nullptr);

  constexpr std::int32_t width = 37, height = 11, align = 4;
  for (const bool bilevel : {true, false}) {
    const int bits = bilevel ? 1 : 4;
    const std::int32_t stride = abic::layout::row_stride(bits * width, align);
    const test_bitmap image = make_bitmap(width, height, stride, bits, pattern::structured, 5);

    std::uint8_t* stream = nullptr;
    std::int32_t stream_size = 0;
    ASSERT_EQ(encode(image.bytes.data(), align, width, height, &stream, &stream_size, bilevel),
              ABIC_RESULT_OK)
        << "bilevel " << bilevel;
    ASSERT_NE(stream, nullptr);
    EXPECT_GT(stream_size, 0);
    // The stream is a moveable block, locked once.
    EXPECT_NE(global.handle(stream), static_cast<void*>(stream));
#if defined(_WIN32)
    const std::int32_t lines = bilevel ? height : 4 * height;
    EXPECT_EQ(block_size(stream), static_cast<std::size_t>(abic::layout::row_stride(width, align) * lines))
        << "the stream block keeps its full capacity";
#endif

    std::uint8_t* bitmap = nullptr;
    ASSERT_EQ(decode(stream, stream_size, &bitmap, align, width, height, bilevel), ABIC_RESULT_OK);
    ASSERT_NE(bitmap, nullptr);
    // The bitmap is a fixed block: its handle is its address.
    EXPECT_EQ(global.handle(bitmap), static_cast<void*>(bitmap));
#if defined(_WIN32)
    EXPECT_EQ(block_size(bitmap), static_cast<std::size_t>(stride * height))
        << "the caller never gets a block larger than its bitmap";
#endif
    test_bitmap decoded = image;
    decoded.bytes.assign(bitmap, bitmap + stride * height);
    EXPECT_TRUE(same_pixels(image, decoded)) << "bilevel " << bilevel;

    EXPECT_EQ(global.unlock(global.handle(stream)), 0) << "one unlock leaves the stream unlocked";
    EXPECT_EQ(global.free(global.handle(stream)), nullptr);
    global.unlock(global.handle(bitmap));
    EXPECT_EQ(global.free(global.handle(bitmap)), nullptr);
  }
}

// The filter entries through their pointers, each with the kernel's record
// it takes: requests they refuse before touching any file.
TEST(LoadedLibrary, FilterEntriesAnswerThroughTheirPointers) {
  const loaded_library library;
  ASSERT_TRUE(library.loaded());
  const auto load = library.find<decltype(&fltLoad)>("fltLoad");
  const auto save = library.find<decltype(&fltSave)>("fltSave");
  ASSERT_NE(load, nullptr);
  ASSERT_NE(save, nullptr);

  bitmap_info bitmap{};
  bitmap.width = 8;
  bitmap.height = 1;
  bitmap.bits_per_pixel = 1;
  bitmap.bytes_per_line = 4;
  file_info file{};
  file.format_code = 0;
  load_request load_args{};
  load_args.file_name = "never-opened.abic";
  load_args.bitmap_info = &bitmap;
  load_args.file_info = &file;
  EXPECT_EQ(load(&load_args), ABIC_FILTER_UNKNOWN_FORMAT);

  save_request save_args{};
  save_args.file_name = "never-written.abic";
  save_args.bitmap_info = &bitmap;
  save_args.bits_per_pixel = 2;
  EXPECT_EQ(save(&save_args), ABIC_FILTER_UNSUPPORTED_BITS_PER_PIXEL);
}

}  // namespace
}  // namespace abic_test
