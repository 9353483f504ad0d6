#include "api/streams/stream_reader.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <new>
#include <string>

namespace abic {
namespace {

constexpr std::size_t window_max = std::numeric_limits<std::int32_t>::max();
constexpr std::size_t chunk_bytes = std::size_t{64} * 1024;

// What a failed source leaves the decoder to read until its line is done and
// the failure can be thrown, and what a quiet end hands out: zeros, without
// the past-the-end warning.
std::uint8_t failure_zeros[64];

// What the reader gets past the stream's end: one zero byte per refill, so
// that each refill is one byte past the end, counted where the coder counts
// them (bytes_past_end).  The C entries' reader prints a warning there; the
// C++ API reports the fact and prints nothing.
const std::uint8_t past_end_zero[1] = {0};

bool hand_out_zeros(bytestring* in) {
  in->data = failure_zeros;
  in->size = in->length = static_cast<std::int32_t>(sizeof failure_zeros);
  in->pos = 0;
  return true;
}

// abic::error and std::bad_alloc pass unchanged; anything else a source
// throws becomes an io_error carrying its message.
std::exception_ptr as_api_failure(std::exception_ptr thrown, const char* who) {
  try {
    std::rethrow_exception(thrown);
  } catch (const error&) {
    return std::current_exception();
  } catch (const std::bad_alloc&) {
    return std::current_exception();
  } catch (const std::exception& e) {
    return std::make_exception_ptr(error(errc::io_error, std::string(who) + ": " + e.what()));
  } catch (...) {
    return std::make_exception_ptr(error(errc::io_error, std::string(who) + " failed"));
  }
}

}  // namespace

stream_reader::stream_reader(std::span<const std::uint8_t> stream) : memory_(stream) {}

stream_reader::stream_reader(const byte_source* source) : source_(source) {}

void stream_reader::prime() {
  if (source_ == nullptr) {
    const std::size_t n = std::min(memory_.size(), window_max);
    // The bytestring is shared with the writer, hence non-const; a reader
    // never stores through it.
    window_data_ = const_cast<std::uint8_t*>(memory_.data());
    window_length_ = static_cast<std::int32_t>(n);
    fetched_ = static_cast<std::int64_t>(n);
    if (window_length_ < start_bytes) {
      std::copy_n(memory_.data(), n, start_window_.data());
      window_data_ = start_window_.data();
      pad_start();
    }
    return;
  }
  chunk_.resize(chunk_bytes);
  window_data_ = chunk_.data();
  window_length_ = 0;
  fill_chunk(start_bytes);
  throw_if_failed();
  if (window_length_ < start_bytes) pad_start();
}

// The decoder start reads its bytes before the hook is attached, so a
// stream shorter than that would reach the coder's own end, which prints.
// Zeros after the stream's bytes stand in for what the hook would supply,
// and are counted past the end once attached.
void stream_reader::pad_start() {
  std::fill(window_data_ + window_length_, window_data_ + start_bytes, std::uint8_t{0});
  start_padding_ = start_bytes - window_length_;
  window_length_ = start_bytes;
}

// Appends to the chunk until it holds `at_least` bytes or the source ends.
void stream_reader::fill_chunk(std::int32_t at_least) {
  while (window_length_ < at_least && !source_ended_ && failure_ == nullptr) {
    const auto room = chunk_.size() - static_cast<std::size_t>(window_length_);
    std::size_t n = 0;
    try {
      n = (*source_)(chunk_.data() + window_length_, room);
    } catch (...) {
      failure_ = as_api_failure(std::current_exception(), "abic: the byte source");
      return;
    }
    if (n > room) {
      failure_ = std::make_exception_ptr(
          error(errc::io_error, "abic: the byte source returned more bytes than asked for"));
      return;
    }
    if (n == 0) source_ended_ = true;
    window_length_ += static_cast<std::int32_t>(n);
    fetched_ += static_cast<std::int64_t>(n);
  }
}

void stream_reader::attach(bytestring* in) {
  in->at_boundary = &stream_reader::refill;
  in->boundary_context = this;
  if (start_padding_ > 0 && in->data == window_data_) {
    // Still the padded first window: the start took the zeros in it.
    in->bytes_past_end += start_padding_;
    start_padding_ = 0;
    in->pos = in->length;
  }
}

bool stream_reader::refill(bytestring* in) {
  // No exception may leave the hook: it runs inside the coder.
  auto* self = static_cast<stream_reader*>(in->boundary_context);
  try {
    return self->next_window(in);
  } catch (...) {
    self->failure_ = std::current_exception();
  }
  return hand_out_zeros(in);
}

bool stream_reader::next_window(bytestring* in) {
  if (failure_ != nullptr) return hand_out_zeros(in);
  if (source_ == nullptr) {
    const auto taken = static_cast<std::size_t>(fetched_);
    if (taken >= memory_.size()) return at_end(in);
    const std::size_t n = std::min(memory_.size() - taken, window_max);
    in->data = const_cast<std::uint8_t*>(memory_.data() + taken);
    in->size = in->length = static_cast<std::int32_t>(n);
    in->pos = 0;
    fetched_ += static_cast<std::int64_t>(n);
    return true;
  }
  window_length_ = 0;
  fill_chunk(1);
  if (failure_ != nullptr) return next_window(in);
  if (window_length_ == 0) return at_end(in);
  in->data = chunk_.data();
  in->size = in->length = window_length_;
  in->pos = 0;
  return true;
}

bool stream_reader::at_end(bytestring* in) {
  if (quiet_end_) {
    ran_out_ = true;
    return hand_out_zeros(in);
  }
  in->data = const_cast<std::uint8_t*>(past_end_zero);
  in->size = in->length = 1;
  in->pos = 0;
  ++in->bytes_past_end;
  return true;
}

void stream_reader::clear_ran_out() {
  assert(is_memory() && static_cast<std::size_t>(window_length_) == memory_.size());
  ran_out_ = false;
}

std::int64_t stream_reader::consumed(const bytestring& in) const {
  if (in.data == failure_zeros || in.data == past_end_zero) return fetched_;
  return fetched_ - (in.length - in.pos);
}

stream_reader::unused_bytes stream_reader::unused(const bytestring& in) const {
  const std::int64_t taken = consumed(in);
  unused_bytes u;
  std::span<const std::uint8_t> seen;
  if (source_ == nullptr) {
    seen = memory_.subspan(static_cast<std::size_t>(taken));
  } else if (in.data == chunk_.data()) {
    seen = std::span<const std::uint8_t>(chunk_).subspan(
        static_cast<std::size_t>(in.pos), static_cast<std::size_t>(in.length - in.pos));
  }
  u.count = static_cast<std::int64_t>(seen.size());
  u.all_zero = std::all_of(seen.begin(), seen.end(), [](std::uint8_t b) { return b == 0; });
  return u;
}

void stream_reader::throw_if_failed() const {
  if (failure_ != nullptr) std::rethrow_exception(failure_);
}

}  // namespace abic
