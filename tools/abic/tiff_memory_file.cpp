#include "tiff_memory_file.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace abic_tool {
namespace {

using context = tiff_memory_file::context;

constexpr const char* handle_name = "abic";

context& context_of(thandle_t handle) { return *static_cast<context*>(handle); }

std::uint64_t data_size(const context& c) { return c.writing ? c.output.size() : c.input.size(); }

tmsize_t read_proc(thandle_t handle, void* buffer, tmsize_t size) {
  context& c = context_of(handle);
  if (size < 0) return -1;
  const std::uint64_t end = data_size(c);
  const std::uint8_t* data = c.writing ? c.output.data() : c.input.data();
  if (c.position >= end) return 0;
  const std::uint64_t count =
      std::min<std::uint64_t>(static_cast<std::uint64_t>(size), end - c.position);
  std::memcpy(buffer, data + c.position, static_cast<std::size_t>(count));
  c.position += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t write_proc(thandle_t handle, void* buffer, tmsize_t size) {
  context& c = context_of(handle);
  if (!c.writing || size < 0) return -1;
  const auto count = static_cast<std::uint64_t>(size);
  try {
    if (c.position + count > c.output.size()) {
      c.output.resize(static_cast<std::size_t>(c.position + count));
    }
  } catch (const std::bad_alloc&) {
    return -1;
  }
  std::memcpy(c.output.data() + c.position, buffer, static_cast<std::size_t>(count));
  c.position += count;
  return size;
}

toff_t seek_proc(thandle_t handle, toff_t offset, int whence) {
  context& c = context_of(handle);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = c.position;
  if (whence == SEEK_END) base = data_size(c);
  // Offsets arrive unsigned; libtiff only seeks forward from a base.
  if (offset > std::numeric_limits<std::uint64_t>::max() - base) {
    return static_cast<toff_t>(-1);
  }
  c.position = base + offset;
  return c.position;
}

int close_proc(thandle_t) { return 0; }

toff_t size_proc(thandle_t handle) { return data_size(context_of(handle)); }

int map_proc(thandle_t, void**, toff_t*) { return 0; }

void unmap_proc(thandle_t, void*, toff_t) {}

// libtiff starts many messages with the handle's name, which is ours.
__attribute__((format(printf, 1, 0))) std::string format_message(const char* format, va_list args) {
  char message[256];
  std::vsnprintf(message, sizeof message, format, args);
  const char* text = message;
  if (std::strncmp(text, handle_name, std::strlen(handle_name)) == 0 &&
      std::strncmp(text + std::strlen(handle_name), ": ", 2) == 0) {
    text += std::strlen(handle_name) + 2;
  }
  return text;
}

// A warning names the libtiff function it comes from, as libtiff's own
// tools print it: "Fax4Decode: Premature EOL at line 3 of strip 8 ...".
std::string with_module(const char* module, const std::string& text) {
  if (module == nullptr || *module == '\0' || std::strcmp(module, handle_name) == 0) return text;
  return std::string(module) + ": " + text;
}

// An error that makes a call fail becomes that call's message.  One that
// libtiff recovers from (after a bad fax code word it pads the row and goes
// on) is damage all the same, so every error is also counted as a warning.
__attribute__((format(printf, 4, 0))) int on_error(TIFF*, void* user_data, const char* module,
                                                   const char* format, va_list args) {
  auto& c = *static_cast<context*>(user_data);
  try {
    const std::string text = format_message(format, args);
    if (c.error.empty()) c.error = text;
    c.warnings.add(with_module(module, text));
  } catch (const std::bad_alloc&) {
  }
  return 1;  // handled: keep it from libtiff's process-wide handler
}

__attribute__((format(printf, 4, 0))) int on_warning(TIFF*, void* user_data, const char* module,
                                                     const char* format, va_list args) {
  auto& c = *static_cast<context*>(user_data);
  try {
    c.warnings.add(with_module(module, format_message(format, args)));
  } catch (const std::bad_alloc&) {
  }
  return 1;
}

}  // namespace

tiff_memory_file tiff_memory_file::for_reading(std::span<const std::uint8_t> bytes,
                                               std::uint64_t max_single_alloc) {
  tiff_memory_file file;
  file.context_ = std::make_unique<context>();
  file.context_->input = bytes;
  file.open("rm", max_single_alloc);
  return file;
}

tiff_memory_file tiff_memory_file::for_writing() {
  tiff_memory_file file;
  file.context_ = std::make_unique<context>();
  file.context_->writing = true;
  file.open("wm", 0);
  return file;
}

void tiff_memory_file::open(const char* mode, std::uint64_t max_single_alloc) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) {
    context_->error = "out of memory";
    return;
  }
  TIFFOpenOptionsSetErrorHandlerExtR(options, on_error, context_.get());
  TIFFOpenOptionsSetWarningHandlerExtR(options, on_warning, context_.get());
  if (max_single_alloc != 0) {
    const auto cap =
        std::min<std::uint64_t>(max_single_alloc, std::numeric_limits<tmsize_t>::max());
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(cap));
  }
  tiff_ = TIFFClientOpenExt(handle_name, mode, context_.get(), read_proc, write_proc, seek_proc,
                            close_proc, size_proc, map_proc, unmap_proc, options);
  TIFFOpenOptionsFree(options);
}

tiff_memory_file::tiff_memory_file(tiff_memory_file&& other) noexcept
    : context_(std::move(other.context_)), tiff_(other.tiff_) {
  other.tiff_ = nullptr;
}

bool tiff_memory_file::close() {
  if (tiff_ == nullptr) return false;
  bool flushed = true;
  if (context_->writing) flushed = TIFFFlush(tiff_) == 1;
  TIFFClose(tiff_);
  tiff_ = nullptr;
  return flushed && context_->error.empty();
}

tiff_memory_file::~tiff_memory_file() {
  if (tiff_ != nullptr) TIFFClose(tiff_);
}

}  // namespace abic_tool
