#include "api/streams/stream_writer.h"

#include <algorithm>
#include <limits>
#include <new>
#include <string>

namespace abic {
namespace {

constexpr std::size_t window_max = std::numeric_limits<std::int32_t>::max();
// First size of a growing stream; most images code to a few kilobytes.
constexpr std::size_t first_stream_bytes = 4096;

}  // namespace

stream_writer::stream_writer(std::vector<std::uint8_t>* stream) : stream_(stream) {
  stream_->assign(first_stream_bytes, 0);
}

stream_writer::stream_writer(const byte_sink* sink) : sink_(sink), chunk_(chunk_bytes) {}

std::int32_t stream_writer::window_size() const {
  const std::vector<std::uint8_t>& b = stream_ != nullptr ? *stream_ : chunk_;
  return static_cast<std::int32_t>(std::min(b.size() - base_, window_max));
}

void stream_writer::attach(bytestring* out) {
  out->at_boundary = &stream_writer::drain;
  out->boundary_context = this;
}

bool stream_writer::drain(bytestring* out) {
  // No exception may leave the hook: it runs inside the coder.  After a
  // failure the bytes are dropped (the encode is lost anyway) and the hook
  // still makes room, so the writer never prints "Buffer full!".
  auto* self = static_cast<stream_writer*>(out->boundary_context);
  if (self->failure_ == nullptr) {
    try {
      self->make_room(out);
      return true;
    } catch (...) {
      self->failure_ = std::current_exception();
    }
  }
  out->length = 0;
  return true;
}

void stream_writer::make_room(bytestring* out) {
  if (stream_ != nullptr) {
    base_ += static_cast<std::size_t>(out->length);
    if (base_ == stream_->size()) stream_->resize(2 * stream_->size());
  } else {
    deliver(chunk_.data(), static_cast<std::size_t>(out->length));
  }
  out->data = window_data();
  out->size = window_size();
  out->length = 0;
}

void stream_writer::deliver(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  bool accepted = false;
  try {
    accepted = (*sink_)(data, size);
  } catch (const error&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    throw error(errc::io_error, std::string("abic: the byte sink failed: ") + e.what());
  } catch (...) {
    throw error(errc::io_error, "abic: the byte sink failed");
  }
  if (!accepted) throw error(errc::io_error, "abic: the byte sink refused the stream");
  delivered_ += static_cast<std::int64_t>(size);
}

void stream_writer::finish(bytestring* out) {
  throw_if_failed();
  if (stream_ != nullptr) {
    stream_->resize(base_ + static_cast<std::size_t>(out->length));
    stream_->shrink_to_fit();
  } else {
    deliver(chunk_.data(), static_cast<std::size_t>(out->length));
  }
  out->length = 0;
  base_ = stream_ != nullptr ? stream_->size() : 0;
}

void stream_writer::throw_if_failed() const {
  if (failure_ != nullptr) std::rethrow_exception(failure_);
}

}  // namespace abic
