#ifndef ABIC_RASTER_PEL_SCAN_H
#define ABIC_RASTER_PEL_SCAN_H

#include <bit>
#include <cstdint>
#include <cstring>

#include "common/fast_path_fault.h"

namespace abic {

// Pel x of a line (most significant bit first).
inline std::uint32_t pel_at(const std::uint8_t* line, std::int32_t x) {
  return (static_cast<std::uint32_t>(line[x >> 3]) >> (7 - (x & 7))) & 1u;
}

// The leading zeros of a word, or 63 for a zero word: its low bit is set
// first, so the compiler knows the word is not zero.  Without the lzcnt
// instruction, which the portable build does not assume, std::countl_zero
// is bsr behind a branch on zero, and that branch goes either way at random
// where runs reach past a word.  Callers take every count from 56 on to
// mean "not within the word", so 63 and 64 read alike.
inline std::int32_t pel_leading_zeros_capped(std::uint64_t word) {
  return std::countl_zero(word | 1u);
}

// Bytes at..at+7 of a line as one big-endian word (byte `at` in bits
// 63..56), whatever the host's byte order or alignment.
inline std::uint64_t pel_load_word(const std::uint8_t* line, std::int32_t at) {
  std::uint64_t word;
  std::memcpy(&word, line + at, 8);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  return word;
}

// Pels j, j + 1, ... of a line of nb bytes with pel j at bit 63: one word
// load while the line has 8 bytes from the one holding pel j, else byte by
// byte up to the line's last byte (the bits past it read as 0).  At least
// 57 pels are valid, as far as the line has them.
inline std::uint64_t pel_word(const std::uint8_t* line, std::int32_t j, std::int32_t nb) {
  const std::int32_t b = j >> 3;
  std::uint64_t word = 0;
  if (b + 8 <= nb) {
    word = pel_load_word(line, b);
  } else {
    for (std::int32_t i = 0; b + i < nb; ++i)
      word |= static_cast<std::uint64_t>(line[b + i]) << (56 - 8 * i);
  }
  return word << (j & 7);
}

// ORs n pels (1..57, the first in bit n - 1 of `pels`, bits above n
// ignored) into a line of nb bytes from pel x on; they fit the 8 bytes from
// the one holding pel x whatever bit of it x is.  Every pel from x on must
// still be 0, so the bytes after the one holding pel x are written whole:
// one 8-byte store while the line has 8 bytes from there, else byte by byte
// up to the byte holding pel x + n - 1.
inline void pel_put_pels(std::uint8_t* line, std::int32_t x, std::int32_t n, std::uint64_t pels,
                         std::int32_t nb) {
  const std::int32_t b = x >> 3;
  const std::uint64_t word = (pels << (64 - n)) >> (x & 7);
  if (b + 8 <= nb) {
    std::uint64_t out = word | static_cast<std::uint64_t>(line[b]) << 56;
    if constexpr (std::endian::native == std::endian::little) out = __builtin_bswap64(out);
    std::memcpy(line + b, &out, 8);
    return;
  }
  std::int32_t last = (x + n - 1) >> 3;
  if constexpr (injected_fault == fast_path_fault::decoder_put_near_end) --last;
  for (std::int32_t i = 0; b + i <= last; ++i)
    line[b + i] = static_cast<std::uint8_t>(line[b + i] | (word >> (56 - 8 * i)));
}

// The first x in [from, end) whose pel differs from `value` (0 or 1), or
// `end` when there is none.  Reads whole words where it can and never a byte
// at or after the one holding pel end - 1, so the row padding and whatever
// follows the line stay untouched.
inline std::int32_t pel_scan_find_change(const std::uint8_t* line, std::int32_t from,
                                         std::int32_t end, std::uint32_t value) {
  if (from >= end) return end;
  const std::uint64_t flip = value != 0 ? ~std::uint64_t{0} : 0;
  const std::int32_t last_byte = (end - 1) >> 3;
  std::int32_t byte = from >> 3;
  if (byte + 8 <= last_byte + 1) {
    // The first word straight from `from`: most scans end within it, and a
    // byte-wise start costs a branch on the pels before `from` as well.
    const std::uint64_t word = (pel_load_word(line, byte) ^ flip) << (from & 7);
    if (word != 0) {
      std::int32_t x = from + std::countl_zero(word);
      if constexpr (injected_fault == fast_path_fault::scan_word_late) x += from & 7;
      return x < end ? x : end;
    }
    byte += 8;
  } else {
    // The first byte, with the pels before `from` masked off.
    const std::uint32_t first =
        (line[byte] ^ static_cast<std::uint32_t>(flip & 0xFF)) & (0xFFu >> (from & 7));
    if (first != 0) {
      const std::int32_t x = (byte << 3) + std::countl_zero(first) - 24;
      return x < end ? x : end;
    }
    ++byte;
  }
  // Eight bytes at a time while they lie within the line.
  while (byte + 8 <= last_byte + 1) {
    const std::uint64_t word = pel_load_word(line, byte) ^ flip;
    if (word != 0) {
      const std::int32_t x = (byte << 3) + std::countl_zero(word);
      return x < end ? x : end;
    }
    byte += 8;
  }
  for (; byte <= last_byte; ++byte) {
    const std::uint32_t b = line[byte] ^ static_cast<std::uint32_t>(flip & 0xFF);
    if (b != 0) {
      const std::int32_t x = (byte << 3) + std::countl_zero(b) - 24;
      return x < end ? x : end;
    }
  }
  return end;
}

// Sets pels [from, end) of a line to 1.
inline void pel_fill_ones(std::uint8_t* line, std::int32_t from, std::int32_t end) {
  if (from >= end) return;
  const std::int32_t first = from >> 3;
  const std::int32_t last = (end - 1) >> 3;
  const auto head = static_cast<std::uint8_t>(0xFFu >> (from & 7));
  const auto tail = static_cast<std::uint8_t>(0xFF00u >> (((end - 1) & 7) + 1));
  if (first == last) {
    line[first] = static_cast<std::uint8_t>(line[first] | (head & tail));
    return;
  }
  line[first] = static_cast<std::uint8_t>(line[first] | head);
  if (last > first + 1)
    std::memset(line + first + 1, 0xFF, static_cast<std::size_t>(last - first - 1));
  line[last] = static_cast<std::uint8_t>(line[last] | tail);
}

// Sets pels [x, x + n) of a line of nb bytes to `value` (0 or 1); n >= 1,
// and every pel from x on must still be 0, as for pel_put_pels.  Runs of
// either value take the same path: the first 57 pels (all the pels of most
// runs on text) by one 8-byte OR of a mask that is empty for a run of 0s,
// so that the value, which alternates from run to run at random, is not
// branched on; only a longer run of 1s, or a run in the line's last 8
// bytes, goes on through pel_fill_ones (benchmark notes, sixth round, row
// "decoder: a run's pels set by one masked 8-byte OR").
inline void pel_set_run(std::uint8_t* line, std::int32_t x, std::int32_t n, std::uint32_t value,
                        std::int32_t nb) {
  const std::int32_t b = x >> 3;
  if (b + 8 > nb) {
    if (value != 0) pel_fill_ones(line, x, x + n);
    return;
  }
  const std::int32_t head = n < 57 ? n : 57;
  std::uint64_t ones = (~std::uint64_t{0} << (64 - head)) >> (x & 7);
  if constexpr (injected_fault == fast_path_fault::set_run_short) ones &= ones << 1;
  const std::uint64_t word = pel_load_word(line, b) | (ones & (0 - std::uint64_t{value}));
  std::uint64_t out = word;
  if constexpr (std::endian::native == std::endian::little) out = __builtin_bswap64(out);
  std::memcpy(line + b, &out, 8);
  // Bitwise, not &&: the compiler would test the value first.
  if ((value & static_cast<std::uint32_t>(n > head)) != 0) pel_fill_ones(line, x + head, x + n);
}

}  // namespace abic

#endif
