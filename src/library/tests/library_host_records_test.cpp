// The filter entries as a host that is not ours calls them: the built
// library loaded by name (loaded_library.h), fltLoad and fltSave found in its
// export table, and every record the host hands over laid out here, byte by
// byte at the kernel's offsets, exactly as large as its fields, its last
// byte followed by a page the process may not touch.  Any read or write of
// the library past the end of a record faults: the program dies there
// (AddressSanitizer's report names the access in the sanitize build).
//
// Nothing here includes the filter's own record declarations: the offsets
// are written out below as a host's programmer would take them from the
// kernel's documentation, so a layout the library got wrong shows too.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "abic/abic.h"
#include "abic/abic_filter.h"
#include "common/row_stride.h"
#include "loaded_library.h"
#include "support/test_images.h"

#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace abic_test {
namespace {

// ---------------------------------------------------------------------------
// Memory that ends at an inaccessible page.

std::size_t page_bytes() {
#if defined(_WIN32)
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  // Access rights are set per page, so this is the unit the guard has to be sized and aligned to.
  return info.dwPageSize;
#else
  return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
#endif
}

// `bytes` bytes of read-write memory whose last byte is followed directly by
// a page with no access at all.
class guarded_record {
 public:
  // Rounds the size up to whole pages, maps one page more, takes all access from that last page
  // and places the record against it. With pages of 4096 bytes a 52-byte record gets 8192 bytes
  // mapped and starts at offset 4044, so the byte after its last is the first of the inaccessible
  // page.
  explicit guarded_record(std::size_t bytes) : bytes_(bytes) {
    const std::size_t page = page_bytes();
    const std::size_t usable = (bytes + page - 1) / page * page;
    mapped_ = usable + page;
#if defined(_WIN32)
    base_ = static_cast<std::uint8_t*>(
        VirtualAlloc(nullptr, mapped_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD before = 0;
    // False when either the mapping or the protection failed. The constructor does not throw, so
    // the caller has to ask guarded() to find out.
    guarded_ = base_ != nullptr && VirtualProtect(base_ + usable, page, PAGE_NOACCESS, &before);
#else
    void* base = ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure with MAP_FAILED, which is not null. Turning it into nullptr lets the
    // checks below and the destructor treat both platforms alike.
    base_ = base == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(base);
    guarded_ = base_ != nullptr && ::mprotect(base_ + usable, page, PROT_NONE) == 0;
#endif
    // Only the end is placed on purpose; the start falls wherever the size puts it and can be an
    // odd address, as for the 11-byte row state.
    if (base_ != nullptr) start_ = base_ + usable - bytes;
  }
  ~guarded_record() {
    if (base_ == nullptr) return;
#if defined(_WIN32)
    // MEM_RELEASE requires a size of 0 and the address VirtualAlloc returned, and it frees the
    // guard page along with the rest.
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    ::munmap(base_, mapped_);
#endif
  }
  // A copy would release the same mapping a second time in its destructor.
  guarded_record(const guarded_record&) = delete;
  guarded_record& operator=(const guarded_record&) = delete;

  bool guarded() const { return guarded_; }
  std::uint8_t* data() const { return start_; }
  std::size_t size() const { return bytes_; }
  // A copy of the current contents, which the tests take before a call and compare with another
  // taken after it.
  std::vector<std::uint8_t> bytes() const { return {start_, start_ + bytes_}; }

  // Copies the value's bytes because fields may lie at unaligned offsets. Callers name T where the
  // stored width or type matters, as in put<void*>. The end is not checked: a 4-byte value at
  // offset 48 of a 52-byte record fits, and one at 49 would hit the guard page.
  template <typename T>
  void put(std::size_t offset, T value) {
    std::memcpy(start_ + offset, &value, sizeof value);
  }
  template <typename T>
  T get(std::size_t offset) const {
    T value;
    std::memcpy(&value, start_ + offset, sizeof value);
    return value;
  }

 private:
  std::size_t bytes_;
  std::size_t mapped_ = 0;
  std::uint8_t* base_ = nullptr;
  std::uint8_t* start_ = nullptr;
  bool guarded_ = false;
};

// A C string in guarded memory, its terminating zero the last byte.
struct guarded_string {
  guarded_record record;
  // The extra byte holds the terminating zero, so reading even one character beyond it faults.
  explicit guarded_string(const std::string& text) : record(text.size() + 1) {
    std::memcpy(record.data(), text.c_str(), text.size() + 1);
  }
  const char* c_str() const { return reinterpret_cast<const char*>(record.data()); }
};

// ---------------------------------------------------------------------------
// The kernel's records, as offsets.  Pointers take 4 bytes on the kernel's
// own 32-bit targets; on 64-bit ones the same fields follow in the same
// order with 8-byte pointers and the same private gaps.  The requests are
// packed.

constexpr std::size_t pointer = sizeof(void*);

namespace bitmap_at {
// No field here depends on the pointer size, so the offsets are the same on 32-bit and 64-bit
// targets. row_order takes the last 4 bytes, 48 to 51, right before the guard page.
constexpr std::size_t width = 12, height = 16, bits_per_pixel = 20, bytes_per_line = 24,
                      colour_count = 40, row_order = 48, size = 52;
}
namespace file_at {
constexpr std::size_t format_code = 4, size = 8;
}
namespace row_state_at {
// The one byte the library needs is the record's last, so reading it as anything wider than a byte
// faults.
constexpr std::size_t zero_brightness = 10, size = 11;
}
namespace load_at {
// With 4-byte pointers the offsets are 0, 4, 12, 16 and 88 in a record of 92 bytes; with 8-byte
// pointers they are 0, 8, 20, 28 and 100 in one of 108. The packing shows at 20, which is no
// multiple of 8.
constexpr std::size_t file_name = 0, bitmap = pointer, row_callback = 2 * pointer + 4,
                      callback_data = 3 * pointer + 4, file = 3 * pointer + 76,
                      size = 4 * pointer + 76;
}
namespace save_at {
// begin_rows, end_rows and get_row are three pointers in a row: at 1694, 1698 and 1702 with 4-byte
// pointers, at 1702, 1710 and 1718 with 8-byte ones. One more pointer's width follows get_row,
// which gives sizes of 1706 and 1726.
constexpr std::size_t file_name = 0, bitmap = pointer, bits_per_pixel = 2 * pointer,
                      row_param_1 = 2 * pointer + 8, row_param_2 = 2 * pointer + 12,
                      row_param_3 = 2 * pointer + 16, begin_rows = 2 * pointer + 1686,
                      end_rows = 3 * pointer + 1686, get_row = 4 * pointer + 1686,
                      size = 5 * pointer + 1686;
}
// These hold trivially on a 64-bit target and check the figures on a 32-bit one.
static_assert(pointer != 4 || (load_at::file == 88 && load_at::size == 92));
static_assert(pointer != 4 || (save_at::begin_rows == 0x69E && save_at::get_row == 0x6A6 &&
                               save_at::size == 1706));

// The host's functions, with the C calling convention of the entries.
using row_callback_function = std::int32_t(ABIC_CALL*)(void* file, void* bitmap, std::uint8_t* row,
                                                       std::int32_t flags, std::int32_t row_index,
                                                       std::int32_t row_count,
                                                       std::uint32_t callback_data);
using begin_rows_function = std::int32_t(ABIC_CALL*)(void* bitmap, void** row_info,
                                                     std::int32_t bits_per_pixel,
                                                     std::int32_t* row_param_1,
                                                     std::uint8_t** row_buffer,
                                                     std::int32_t row_count,
                                                     std::int32_t row_param_2,
                                                     std::int32_t row_param_3, void** state);
using get_row_function = std::int32_t(ABIC_CALL*)(void* bitmap, void* row_info,
                                                  std::uint8_t* row_buffer, std::int32_t row_index,
                                                  std::int32_t row_count, std::int32_t row_param_1,
                                                  std::int32_t row_param_2,
                                                  std::int32_t row_param_3, void* state);
using end_rows_function = void(ABIC_CALL*)(void* bitmap, void** row_info,
                                           std::int32_t* row_param_1, std::uint8_t** row_buffer,
                                           void** state);

// Bytes the host leaves in its records' other fields, to see that the
// library changes none of them.
constexpr std::uint8_t host_filler = 0x5A;

// A bitmap_info of exactly its 52 bytes describing `image`, its other bytes
// the host's filler.
void fill_bitmap_record(guarded_record* info, const test_bitmap& image) {
  // The filler has to go in first, since it covers the whole record. colour_count keeps it, so a
  // caller that needs a known value there sets it afterwards.
  std::memset(info->data(), host_filler, info->size());
  info->put<std::int32_t>(bitmap_at::width, image.width);
  info->put<std::int32_t>(bitmap_at::height, image.height);
  info->put<std::int32_t>(bitmap_at::bits_per_pixel, image.bits_per_pixel);
  info->put<std::int32_t>(bitmap_at::bytes_per_line, image.stride);
  // Any value but 4 would have the rows asked for from the top; 0 is set so that this does not
  // hang on the filler.
  info->put<std::int32_t>(bitmap_at::row_order, 0);
}

// `record`'s bytes but those of [from, from + 4), which the library may write.
std::vector<std::uint8_t> bytes_but(const guarded_record& record, std::size_t from) {
  std::vector<std::uint8_t> bytes = record.bytes();
  // Removes the one 4-byte field, so a 52-byte record leaves 48 bytes to compare. The field must
  // lie wholly inside the record.
  bytes.erase(bytes.begin() + std::ptrdiff_t(from), bytes.begin() + std::ptrdiff_t(from + 4));
  return bytes;
}

// ---------------------------------------------------------------------------
// The host's side of one call: what its functions saw.  The functions are
// plain C functions, so they find it through this pointer.

struct host_state {
  // The pointers are borrowed from the test's locals. `file` and `bitmap` are the addresses the
  // library must pass back unchanged, while the vectors and counters fill up during the call.
  const test_bitmap* image = nullptr;
  void* file = nullptr;
  void* bitmap = nullptr;
  // load
  std::vector<std::vector<std::uint8_t>> rows;
  std::vector<std::int32_t> flags;
  // save
  guarded_record* row_info = nullptr;
  guarded_record* row_buffer = nullptr;
  guarded_record* row_state = nullptr;
  std::int32_t begin_calls = 0;
  std::int32_t end_calls = 0;
  std::vector<std::int32_t> rows_asked;
};
// Has to point at a live host_state before an entry is called, because the functions below use it
// without a check.
host_state* host = nullptr;

constexpr std::uint32_t host_callback_data = 0xC0FFEE;
// The two values differ so that the later calls show whether the library passes on what begin_rows
// left or the number the request came with.
constexpr std::int32_t host_row_param_1 = 11, host_row_param_1_after_begin = 0x5EED;

std::int32_t ABIC_CALL host_row_callback(void* file, void* bitmap, std::uint8_t* row,
                                         std::int32_t flags, std::int32_t row_index,
                                         std::int32_t row_count, std::uint32_t callback_data) {
  EXPECT_EQ(file, host->file);
  EXPECT_EQ(bitmap, host->bitmap);
  // The index must equal the number of rows received so far, which rules out gaps, repeats and any
  // order but top to bottom.
  EXPECT_EQ(row_index, static_cast<std::int32_t>(host->rows.size()));
  EXPECT_EQ(row_count, 1);
  EXPECT_EQ(callback_data, host_callback_data);
  // Copies the whole stride, padding included, so that the row can be compared once the library
  // has returned.
  host->rows.emplace_back(row, row + host->image->stride);
  host->flags.push_back(flags);
  return 1;
}

std::int32_t ABIC_CALL host_begin_rows(void* bitmap, void** row_info, std::int32_t bits_per_pixel,
                                       std::int32_t* row_param_1, std::uint8_t** row_buffer,
                                       std::int32_t row_count, std::int32_t row_param_2,
                                       std::int32_t row_param_3, void** state) {
  ++host->begin_calls;
  EXPECT_EQ(bitmap, host->bitmap);
  EXPECT_EQ(bits_per_pixel, host->image->bits_per_pixel);
  // On entry the library must pass the request's own 11; the replacement goes out through the same
  // pointer.
  EXPECT_EQ(*row_param_1, host_row_param_1);
  EXPECT_EQ(row_count, 1);
  EXPECT_EQ(row_param_2, 22);
  EXPECT_EQ(row_param_3, 33);
  *row_param_1 = host_row_param_1_after_begin;
  *row_info = host->row_info->data();
  *row_buffer = host->row_buffer->data();
  *state = host->row_state->data();
  return 1;
}

std::int32_t ABIC_CALL host_get_row(void* bitmap, void* row_info, std::uint8_t* row_buffer,
                                    std::int32_t row_index, std::int32_t row_count,
                                    std::int32_t row_param_1, std::int32_t row_param_2,
                                    std::int32_t row_param_3, void* state) {
  EXPECT_EQ(bitmap, host->bitmap);
  EXPECT_EQ(row_info, host->row_info->data());
  EXPECT_EQ(row_buffer, host->row_buffer->data());
  EXPECT_EQ(row_count, 1);
  EXPECT_EQ(row_param_1, host_row_param_1_after_begin);
  EXPECT_EQ(row_param_2, 22);
  EXPECT_EQ(row_param_3, 33);
  EXPECT_EQ(state, host->row_state->data());
  // Noted before the range check, so a request for a row outside the image shows up in the count
  // too.
  host->rows_asked.push_back(row_index);
  const test_bitmap& image = *host->image;
  if (row_index < 0 || row_index >= image.height) return 0;
  // The buffer is exactly one stride long, so this fills it up to the guard page, and a library
  // that reads beyond the row faults.
  std::memcpy(row_buffer, image.bytes.data() + std::size_t(row_index) * std::size_t(image.stride),
              std::size_t(image.stride));
  return 1;
}

void ABIC_CALL host_end_rows(void* bitmap, void** row_info, std::int32_t* row_param_1,
                             std::uint8_t** row_buffer, void** state) {
  ++host->end_calls;
  EXPECT_EQ(bitmap, host->bitmap);
  // The value must still be the one begin_rows left. The three pointers are then cleared, as the
  // rows are over.
  EXPECT_EQ(*row_param_1, host_row_param_1_after_begin);
  *row_info = nullptr;
  *row_buffer = nullptr;
  *state = nullptr;
}

// ---------------------------------------------------------------------------

struct host_case {
  const char* what;
  std::int32_t width;
  std::int32_t height;
  std::int32_t bits_per_pixel;
  // The save's row state: below 127 a 1-bit row is inverted before coding.
  std::uint8_t zero_brightness;
};

// At 1 bit 37 pixels take 5 bytes, padded to a stride of 8, and at 4 bits 19 bytes, padded to 20,
// so every case has padding. The 4-bit case with a row state of 0 would be inverted if the depth
// were not taken into account.
const host_case cases[] = {
    {"1 bit, 37 x 11", 37, 11, 1, 255},
    {"1 bit, 37 x 11, rows inverted by the row state", 37, 11, 1, 0},
    {"1 bit, 9 x 5, rows of 4 bytes with 23 bits of padding", 9, 5, 1, 200},
    {"4 bits, 37 x 11", 37, 11, 4, 0},
    {"4 bits, 9 x 5", 9, 5, 4, 255},
};

test_bitmap case_image(const host_case& c) {
  const std::int32_t stride = abic::layout::row_stride(c.bits_per_pixel * c.width, 4);
  // The seed comes from the size, 37 * 7 + 11 = 270 for the larger images, so each run works on
  // the same pixels.
  return make_bitmap(c.width, c.height, stride, c.bits_per_pixel, pattern::structured,
                     static_cast<std::uint32_t>(c.width * 7 + c.height));
}

// The rows the save codes: as delivered, or inverted when the row state of a
// 1-bit save asks for it.
test_bitmap coded_rows(const host_case& c, const test_bitmap& image) {
  test_bitmap coded = image;
  if (c.bits_per_pixel == 1 && c.zero_brightness < 127) {
    // Whole bytes are inverted, so the padding bits flip along with the pixels.
    for (std::uint8_t& byte : coded.bytes) byte = static_cast<std::uint8_t>(~byte);
  }
  return coded;
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  // Binary mode keeps Windows from translating line ends in the stream. A file that cannot be
  // opened reads as empty.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class HostRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests can use the pointers
    // found here without checking them again.
    ASSERT_TRUE(library_.loaded()) << library_name;
    load_ = library_.find<decltype(&fltLoad)>("fltLoad");
    save_ = library_.find<decltype(&fltSave)>("fltSave");
    encode_ = library_.find<decltype(&Vx_EncodeABIC)>("Vx_EncodeABIC");
    global_ = receiver_calls(library_);
    ASSERT_NE(load_, nullptr);
    ASSERT_NE(save_, nullptr);
    ASSERT_NE(encode_, nullptr);
    ASSERT_NE(global_.free, nullptr);
    // Tries one small record in advance, because the tests do not ask each of theirs. Without a
    // working guard page they could pass while the library ran past a record's end.
    ASSERT_TRUE(guarded_record(1).guarded()) << "no guard page could be set up";
#if defined(_WIN32)
    const int process = _getpid();
#else
    const int process = ::getpid();
#endif
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test name keep tests that run at the same time out of each other's
    // files. Leftovers under the same name are removed before the directory is created.
    dir_ = std::filesystem::temp_directory_path() /
           ("abic_host_" + std::to_string(process) + "_" + test->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // The state it pointed to was local to the test body and no longer exists.
    host = nullptr;
    std::filesystem::remove_all(dir_);
  }

  // The stream the loaded library's encode entry gives for `image`.
  std::vector<std::uint8_t> stream_of(const test_bitmap& image) const {
    std::uint8_t* stream = nullptr;
    std::int32_t size = 0;
    const std::int32_t result = encode_(image.bytes.data(), 4, image.width, image.height, &stream,
                                        &size, image.bits_per_pixel == 1 ? 1 : 0);
    // ASSERT_EQ works only in functions returning void, so a failure is reported here and an empty
    // stream returned.
    EXPECT_EQ(result, ABIC_RESULT_OK);
    if (result != ABIC_RESULT_OK) return {};
    // The bytes have to be copied out before the block is released. It arrives locked, so it is
    // unlocked first and then freed, each time through the handle looked up from its address.
    std::vector<std::uint8_t> bytes(stream, stream + size);
    global_.unlock(global_.handle(stream));
    global_.free(global_.handle(stream));
    return bytes;
  }

  // Declared before the pointers taken from it and therefore destroyed after them; they can be
  // called only while the library stays loaded.
  loaded_library library_;
  decltype(&fltLoad) load_ = nullptr;
  decltype(&fltSave) save_ = nullptr;
  decltype(&Vx_EncodeABIC) encode_ = nullptr;
  global_calls global_;
  std::filesystem::path dir_;
};

TEST_F(HostRecords, LoadFillsOnlyTheColourCountOfExactRecords) {
  for (const host_case& c : cases) {
    const test_bitmap image = case_image(c);
    const std::filesystem::path path = dir_ / "load.abic";
    write_file(path, stream_of(image));

    const guarded_string name(path.string());
    guarded_record info(bitmap_at::size);
    fill_bitmap_record(&info, image);
    // -1 is neither 2 nor 16, so the value found after the call must have been written by the
    // library.
    info.put<std::int32_t>(bitmap_at::colour_count, -1);
    guarded_record file(file_at::size);
    std::memset(file.data(), host_filler, file.size());
    file.put<std::int32_t>(file_at::format_code, 185);
    guarded_record request(load_at::size);
    std::memset(request.data(), host_filler, request.size());
    // This stores the pointer and not the text, so `name` has to outlive the call.
    request.put(load_at::file_name, name.c_str());
    request.put<void*>(load_at::bitmap, info.data());
    request.put(load_at::row_callback, row_callback_function{&host_row_callback});
    request.put<std::uint32_t>(load_at::callback_data, host_callback_data);
    request.put<void*>(load_at::file, file.data());
    // Taken once all fields are set. The request and the file record must come back unchanged in
    // every byte, the bitmap record in all but colour_count.
    const std::vector<std::uint8_t> request_before = request.bytes();
    const std::vector<std::uint8_t> file_before = file.bytes();
    const std::vector<std::uint8_t> info_before = bytes_but(info, bitmap_at::colour_count);

    host_state state;
    state.image = &image;
    state.file = file.data();
    state.bitmap = info.data();
    host = &state;

    // The test never reads a field through this type. It only passes the address of the bytes laid
    // out above as the pointer the entry expects.
    ASSERT_EQ(load_(reinterpret_cast<struct load_request*>(request.data())), ABIC_FILTER_OK)
        << c.what;

    // Fatal on a mismatch, since the loop indexes `rows` up to the image height and front() and
    // back() need at least one entry.
    ASSERT_EQ(state.rows.size(), std::size_t(image.height)) << c.what;
    for (std::int32_t y = 0; y < image.height; ++y) {
      const auto begin = image.bytes.begin() + std::ptrdiff_t(y) * image.stride;
      EXPECT_EQ(state.rows[std::size_t(y)], std::vector<std::uint8_t>(begin, begin + image.stride))
          << c.what << ", row " << y;
    }
    EXPECT_EQ(state.flags.front(), 7) << c.what;
    EXPECT_EQ(state.flags.back(), 11) << c.what;
    // The number of colours the depth allows: 2 to the power 1 is 2, and 2 to the power 4 is 16.
    EXPECT_EQ(info.get<std::int32_t>(bitmap_at::colour_count), c.bits_per_pixel == 1 ? 2 : 16)
        << c.what;
    EXPECT_EQ(bytes_but(info, bitmap_at::colour_count), info_before) << c.what;
    EXPECT_EQ(file.bytes(), file_before) << c.what;
    EXPECT_EQ(request.bytes(), request_before) << c.what;
  }
}

TEST_F(HostRecords, SaveOverALongerFileLeavesExactlyTheStream) {
  for (const host_case& c : cases) {
    const test_bitmap image = case_image(c);
    // The expected stream is encoded from the rows after any inversion, so a save that ignored the
    // row state or inverted when it should not would give a different file.
    const std::vector<std::uint8_t> stream = stream_of(coded_rows(c, image));
    ASSERT_FALSE(stream.empty()) << c.what;
    const std::filesystem::path path = dir_ / "save.abic";
    // The old file is 4096 bytes longer than the stream. A save that wrote over its beginning
    // without cutting it off would leave a tail of 0xA5 bytes, and the comparison below would
    // fail.
    write_file(path, std::vector<std::uint8_t>(stream.size() + 4096, 0xA5));

    const guarded_string name(path.string());
    guarded_record info(bitmap_at::size);
    fill_bitmap_record(&info, image);
    guarded_record row_info(bitmap_at::size);
    // A second record with the same geometry, because fltSave refuses rows that do not match the
    // bitmap. Being at its own address, it also lets the host's functions tell which of the two
    // the library passes.
    fill_bitmap_record(&row_info, image);
    guarded_record row_buffer(std::size_t(image.stride));
    guarded_record row_state(row_state_at::size);
    std::memset(row_state.data(), host_filler, row_state.size());
    row_state.put<std::uint8_t>(row_state_at::zero_brightness, c.zero_brightness);
    guarded_record request(save_at::size);
    std::memset(request.data(), host_filler, request.size());
    request.put(save_at::file_name, name.c_str());
    request.put<void*>(save_at::bitmap, info.data());
    request.put<std::int32_t>(save_at::bits_per_pixel, c.bits_per_pixel);
    request.put<std::int32_t>(save_at::row_param_1, host_row_param_1);
    request.put<std::int32_t>(save_at::row_param_2, 22);
    request.put<std::int32_t>(save_at::row_param_3, 33);
    request.put(save_at::begin_rows, begin_rows_function{&host_begin_rows});
    request.put(save_at::end_rows, end_rows_function{&host_end_rows});
    request.put(save_at::get_row, get_row_function{&host_get_row});
    // Leaves out row_param_1, the one field of the request that the save changes; it is checked by
    // itself after the call.
    const std::vector<std::uint8_t> request_before = bytes_but(request, save_at::row_param_1);
    const std::vector<std::uint8_t> info_before = info.bytes();
    const std::vector<std::uint8_t> row_info_before = row_info.bytes();
    const std::vector<std::uint8_t> row_state_before = row_state.bytes();

    host_state state;
    state.image = &image;
    state.bitmap = info.data();
    state.row_info = &row_info;
    state.row_buffer = &row_buffer;
    state.row_state = &row_state;
    host = &state;

    ASSERT_EQ(save_(reinterpret_cast<struct save_request*>(request.data())), ABIC_FILTER_OK)
        << c.what;

    EXPECT_EQ(read_file(path), stream) << c.what << ": the file must be the bare stream";
    EXPECT_EQ(state.begin_calls, 1) << c.what;
    EXPECT_EQ(state.end_calls, 1) << c.what;
    // Exactly one request per row. That they came in the right order follows from the file
    // matching the stream.
    EXPECT_EQ(state.rows_asked.size(), std::size_t(image.height)) << c.what;
    EXPECT_EQ(request.get<std::int32_t>(save_at::row_param_1), host_row_param_1_after_begin);
    EXPECT_EQ(bytes_but(request, save_at::row_param_1), request_before) << c.what;
    EXPECT_EQ(info.bytes(), info_before) << c.what;
    EXPECT_EQ(row_info.bytes(), row_info_before) << c.what;
    EXPECT_EQ(row_state.bytes(), row_state_before) << c.what;
  }
}

}  // namespace
}  // namespace abic_test
