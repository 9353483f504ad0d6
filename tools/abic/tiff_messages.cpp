/*
 * Routes the messages of one libtiff handle into a record that reaches the handlers as user_data.
 * Each keep_tiff_messages overload installs a pair of handlers: the string one keeps the first
 * error and drops warnings, the reading one also adds errors and warnings to a tally. All handlers
 * return 1, which stops libtiff from passing the message on, and those that build strings swallow
 * bad_alloc so that no exception unwinds through libtiff's C code.
 */
#include "tiff_messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace abic_tool {
namespace {

// libtiff starts many messages with the handle's name, which is ours.
__attribute__((format(printf, 1, 0))) std::string format_message(const char* format, va_list args) {
  char message[256];
  // Longer messages are cut to 255 characters and a terminator.
  std::vsnprintf(message, sizeof message, format, args);
  const char* text = message;
  const std::size_t name_length = std::strlen(tiff_handle_name);
  // The name must be followed by ": " to be cut: "abic: Bad header" becomes "Bad header", while
  // "abicus: Bad header" stays whole.
  if (std::strncmp(text, tiff_handle_name, name_length) == 0 &&
      std::strncmp(text + name_length, ": ", 2) == 0) {
    text += name_length + 2;
  }
  return text;
}

// Module "Fax4Decode" with text "Bad code" gives "Fax4Decode: Bad code"; a null or empty module,
// or the handle's own name, adds nothing.
std::string with_module(const char* module, const std::string& text) {
  if (module == nullptr || *module == '\0' || std::strcmp(module, tiff_handle_name) == 0) {
    return text;
  }
  return std::string(module) + ": " + text;
}

__attribute__((format(printf, 4, 0))) int on_error(TIFF*, void* user_data, const char*,
                                                   const char* format, va_list args) {
  auto& error = *static_cast<std::string*>(user_data);
  // An empty string means no error yet, so later errors cannot replace the first.
  if (error.empty()) {
    try {
      error = format_message(format, args);
    } catch (const std::bad_alloc&) {
    }
  }
  return 1;  // handled: keep it from libtiff's process-wide handler
}

__attribute__((format(printf, 4, 0))) int on_warning(TIFF*, void*, const char*, const char*,
                                                     va_list) {
  return 1;
}

__attribute__((format(printf, 4, 0))) int on_read_error(TIFF*, void* user_data, const char* module,
                                                        const char* format, va_list args) {
  auto& messages = *static_cast<tiff_read_messages*>(user_data);
  try {
    // A va_list can be walked only once, so the text is formatted once and serves both records.
    const std::string text = format_message(format, args);
    // Stored without the module and before the tally, so it survives if adding to the tally runs
    // out of memory.
    if (messages.first_error.empty()) messages.first_error = text;
    messages.warnings.add(with_module(module, text));
  } catch (const std::bad_alloc&) {
  }
  return 1;
}

__attribute__((format(printf, 4, 0))) int on_read_warning(TIFF*, void* user_data,
                                                          const char* module, const char* format,
                                                          va_list args) {
  auto& messages = *static_cast<tiff_read_messages*>(user_data);
  try {
    messages.warnings.add(with_module(module, format_message(format, args)));
  } catch (const std::bad_alloc&) {
  }
  return 1;
}

}  // namespace

void keep_tiff_messages(TIFFOpenOptions* options, std::string* first_error) {
  TIFFOpenOptionsSetErrorHandlerExtR(options, on_error, first_error);
  TIFFOpenOptionsSetWarningHandlerExtR(options, on_warning, nullptr);
}

void keep_tiff_messages(TIFFOpenOptions* options, tiff_read_messages* messages) {
  TIFFOpenOptionsSetErrorHandlerExtR(options, on_read_error, messages);
  TIFFOpenOptionsSetWarningHandlerExtR(options, on_read_warning, messages);
}

}  // namespace abic_tool
