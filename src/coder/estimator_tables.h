#ifndef ABIC_CODER_ESTIMATOR_TABLES_H
#define ABIC_CODER_ESTIMATOR_TABLES_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace abic {

// The probability estimator: 30 states, indexed by ctxt_state::index.
//
// qe_table[i] is the width Qe of the LPS sub-interval in state i (the
// Q-Coder's probability column).  Every Qe is below 0x1000, so an LPS always
// renormalises.
inline constexpr std::uint16_t qe_table[30] = {
    //  0       1       2       3       4       5       6       7       8       9
    0x0AC1, 0x0A81, 0x0A01, 0x0901, 0x0701, 0x0681, 0x0601, 0x0501, 0x0481, 0x0441,
    0x0381, 0x0301, 0x02C1, 0x0281, 0x0241, 0x0181, 0x0121, 0x00E1, 0x00A1, 0x0071,
    0x0059, 0x0053, 0x0027, 0x0017, 0x0013, 0x000B, 0x0007, 0x0005, 0x0003, 0x0001,
};

// next_index[i] is the state after an LPS that renormalised in state i;
// next_index[i + 30] the state after an MPS that renormalised.  An LPS in
// state 0 exchanges the MPS and stays in 0, so entry 0 is 0.
// clang-format off
inline constexpr std::uint8_t next_index[60] = {
    // after an LPS, states 0..29
    //  0   1   2   3   4   5   6   7   8   9
        0,  0,  1,  2,  3,  4,  5,  5,  6,  7,
        8,  9, 10, 11, 12, 13, 14, 15, 16, 17,
       18, 19, 20, 21, 21, 23, 23, 25, 25, 27,
    // after an MPS, states 0..29
        1,  2,  3,  4,  5,  6,  7,  8,  9, 10,
       11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
       21, 22, 23, 24, 25, 26, 27, 28, 29, 29,
};
// clang-format on

// A table of f(qe_table[i]) for the 30 states.
template <typename T, typename F>
constexpr std::array<T, 30> per_state_table(F f) {
  std::array<T, 30> table{};
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = f(qe_table[i]);
  return table;
}

// qe_reciprocal[i] = ceil(2^40 / qe_table[i]), so that for 0 <= a < 2^24
//   a / qe_table[i] == (a * qe_reciprocal[i]) >> 40.
// The runs of MPS decisions divide by Qe (numerators below 0x1000); a
// multiply is several times cheaper than a 32-bit division there
// (benchmark notes, row "reciprocal multiply instead of a division").
// Exact:
// a * M / 2^40 exceeds a / Qe by less than a / 2^40 < 1 / Qe, too little to
// reach the next integer; and a * M < 2^24 * 2^40 does not overflow.
constexpr std::uint64_t qe_reciprocal_of(std::uint32_t qe) {
  return ((std::uint64_t{1} << 40) + qe - 1) / qe;
}
inline constexpr auto qe_reciprocal = per_state_table<std::uint64_t>(qe_reciprocal_of);

// a / qe_table[index] for 0 <= a < 2^24.
inline std::uint32_t divide_by_qe(std::uint32_t a, std::uint32_t index) {
  return static_cast<std::uint32_t>((a * qe_reciprocal[index]) >> 40);
}

// lps_shift[i]: the renormalisation shifts after an LPS in state i, which
// leaves the interval at qe_table[i]: the doublings that bring its top bit
// to bit 12.  Read from the state, not counted from the interval, they are
// known as soon as the state is, off the chain from one decision's interval
// to the next.
constexpr std::uint8_t lps_shift_of(std::uint32_t qe) {
  std::uint8_t s = 0;
  while ((qe << s) < 0x1000) ++s;
  return s;
}
inline constexpr auto lps_shift = per_state_table<std::uint8_t>(lps_shift_of);
static_assert(lps_shift[0] == 1 && lps_shift[4] == 2 && lps_shift[29] == 12);

// The renormalisation shifts after an MPS that renormalised: the interval
// was at least 0x1000 and lost one Qe below 0x1000 (at most 0xAC1), so it
// lies in 0x53F..0xFFF and needs one doubling, or two below 0x800.
inline std::int32_t mps_shift(std::uint32_t interval) { return interval < 0x800 ? 2 : 1; }
static_assert(0x1000 - qe_table[0] >= 0x400, "an MPS renormalises by one or two shifts");

// The shape of the tables, pinned: Qe falls strictly, stays below 0x1000;
// the MPS column climbs by one and holds at 29; the LPS column falls by one
// from states 1 to 6, by two from 7 up, and by three at 24, 26 and 28.
constexpr bool estimator_tables_are_well_formed() {
  for (int i = 0; i < 30; ++i) {
    if (qe_table[i] == 0 || qe_table[i] >= 0x1000) return false;
    if (i > 0 && qe_table[i] >= qe_table[i - 1]) return false;
    if (next_index[30 + i] != (i < 29 ? i + 1 : 29)) return false;
    if (i == 0) continue;
    int fall = i - next_index[i];
    int expected = i <= 6 ? 1 : (i == 24 || i == 26 || i == 28) ? 3 : 2;
    if (fall != expected) return false;
  }
  return true;
}
static_assert(estimator_tables_are_well_formed());
static_assert(qe_table[0] == 0x0AC1 && qe_table[29] == 0x0001);
static_assert(next_index[0] == 0, "an LPS in state 0 stays in state 0");

}  // namespace abic

#endif
