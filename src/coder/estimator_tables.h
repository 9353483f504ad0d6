#ifndef ABIC_CODER_ESTIMATOR_TABLES_H
#define ABIC_CODER_ESTIMATOR_TABLES_H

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
// next_index[i + 30] the state after an MPS that renormalised.  Entry 0 is
// never used: an LPS in state 0 exchanges the MPS instead and stays in 0.
inline constexpr std::uint8_t next_index[60] = {
    // after an LPS, states 0..29
    0,
    0,
    1,
    2,
    3,
    4,
    5,
    5,
    6,
    7,
    8,
    9,
    10,
    11,
    12,
    13,
    14,
    15,
    16,
    17,
    18,
    19,
    20,
    21,
    21,
    23,
    23,
    25,
    25,
    27,
    // after an MPS, states 0..29
    1,
    2,
    3,
    4,
    5,
    6,
    7,
    8,
    9,
    10,
    11,
    12,
    13,
    14,
    15,
    16,
    17,
    18,
    19,
    20,
    21,
    22,
    23,
    24,
    25,
    26,
    27,
    28,
    29,
    29,
};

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

}  // namespace abic

#endif
