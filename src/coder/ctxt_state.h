#ifndef ABIC_CODER_CTXT_STATE_H
#define ABIC_CODER_CTXT_STATE_H

#include <cstdint>

#include "coder/estimator_tables.h"

namespace abic {

// The adaptive state of one context: its more probable value and its
// estimator state.  A coding run keeps 128 of these, indexed by ctxt.
//
// `qe` repeats qe_table[index], so that the fast coders fetch a decision's
// Qe and MPS from the one record the context selects, not through a second,
// dependent load from the table (benchmark notes, row "Qe kept in each
// context's state next to the MPS").  Every change of `index` goes through
// the functions below, which keep the two together.
struct ctxt_state {
  std::int32_t mps;    // 0 or 1
  std::uint8_t index;  // 0..29, the row of qe_table and next_index
  std::uint16_t qe;    // qe_table[index]
};

inline constexpr int context_count = 128;

inline void ctxt_state_reset(ctxt_state* state) {
  state->mps = 0;
  state->index = 0;
  state->qe = qe_table[0];
}

inline void ctxt_states_reset(ctxt_state (&states)[context_count]) {
  for (ctxt_state& state : states) ctxt_state_reset(&state);
}

// The estimator update, shared by both halves of the coder and applied only
// after a decision that renormalised.
inline void ctxt_state_adapt_after_mps(ctxt_state* state) {
  state->index = next_index[state->index + 30];
  state->qe = qe_table[state->index];
}

inline void ctxt_state_adapt_after_lps(ctxt_state* state) {
  // In state 0 the MPS is exchanged and next_index[0] is 0: no branch.
  state->mps ^= state->index == 0 ? 1 : 0;
  state->index = next_index[state->index];
  state->qe = qe_table[state->index];
}

}  // namespace abic

#endif
