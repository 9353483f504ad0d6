#include "tiff_messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace abic_tool {
namespace {

__attribute__((format(printf, 4, 0))) int on_error(TIFF*, void* user_data, const char*,
                                                   const char* format, va_list args) {
  auto& error = *static_cast<std::string*>(user_data);
  if (error.empty()) {
    char message[256];
    std::vsnprintf(message, sizeof message, format, args);
    // libtiff starts many messages with the handle's name, which is ours.
    const char* text = message;
    const std::size_t name_length = std::strlen(tiff_handle_name);
    if (std::strncmp(text, tiff_handle_name, name_length) == 0 &&
        std::strncmp(text + name_length, ": ", 2) == 0) {
      text += name_length + 2;
    }
    try {
      error = text;
    } catch (const std::bad_alloc&) {
    }
  }
  return 1;  // handled: keep it from libtiff's process-wide handler
}

__attribute__((format(printf, 4, 0))) int on_warning(TIFF*, void*, const char*, const char*,
                                                     va_list) {
  return 1;
}

}  // namespace

void keep_tiff_messages(TIFFOpenOptions* options, std::string* first_error) {
  TIFFOpenOptionsSetErrorHandlerExtR(options, on_error, first_error);
  TIFFOpenOptionsSetWarningHandlerExtR(options, on_warning, nullptr);
}

}  // namespace abic_tool
