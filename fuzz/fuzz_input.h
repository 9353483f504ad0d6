// Parameters taken from the front of a fuzz input.
//
// A fuzz input is a handful of parameter bytes followed by a payload (a
// stream, pixels, file bytes).  Reading runs out gracefully: past the end
// every value reads as 0, so every input, even an empty one, is a valid
// case and the fuzzer never wastes executions on rejected inputs.
#ifndef ABIC_FUZZ_FUZZ_INPUT_H
#define ABIC_FUZZ_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace abic_fuzz {

class fuzz_input {
 public:
  fuzz_input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t take_u8() { return static_cast<std::uint8_t>(take(1)); }
  std::uint16_t take_u16() { return static_cast<std::uint16_t>(take(2)); }
  std::uint32_t take_u32() { return static_cast<std::uint32_t>(take(4)); }
  std::int32_t take_i32() {
    const std::uint32_t u = take_u32();
    std::int32_t v;
    std::memcpy(&v, &u, sizeof v);
    return v;
  }

  // The bytes not yet taken.
  const std::uint8_t* rest() const { return data_ + pos_; }
  std::size_t rest_size() const { return size_ - pos_; }

 private:
  std::uint64_t take(std::size_t bytes) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
      v <<= 8;
      if (pos_ < size_) v |= data_[pos_++];
    }
    return v;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace abic_fuzz

#endif
