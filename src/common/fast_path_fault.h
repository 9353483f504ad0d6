#ifndef ABIC_COMMON_FAST_PATH_FAULT_H
#define ABIC_COMMON_FAST_PATH_FAULT_H

// Deliberately broken variants of the fast paths, one per value.  The
// library is built with none (ABIC_FAST_PATH_FAULT undefined or 0); the
// tests build the sources of a fast path once per fault and run their
// comparisons with the plain path on it, which must fail, so that each fast
// path is known to be one the tests would catch breaking.
#ifndef ABIC_FAST_PATH_FAULT
#define ABIC_FAST_PATH_FAULT 0
#endif

namespace abic {

// The tests name a fault by its place in this list (ABIC_FAST_PATH_FAULT=N):
// add new ones at the end.
enum class fast_path_fault {
  none,
  decoder_period_reload,     // the decoder's register reloaded a pel off when full
  decoder_put_near_end,      // the byte-wise store near a line's end drops its last byte
  encoder_period_reload,     // the encoder's register reloaded a pel off when full
  scan_word_late,            // the scan's first word finds a change (from & 7) pels late
  encoder_run_end_word,      // the encoder's run-end word taken a pel too far
  gray_join_one_step,        // the gray join's Gray-to-value step stops after one shift
  encoder_run_end_register,  // the run's end read from the encoder's registers a pel too far
  decoder_run_end_register,  // the run's end read from the decoder's register a pel too far
  set_run_short,             // a decoded run's word mask computed for one pel less than the run
  encoder_period_end_late,   // the encoder's period end clamped a pel past the body's end
};

inline constexpr auto injected_fault = static_cast<fast_path_fault>(ABIC_FAST_PATH_FAULT);

}  // namespace abic

#endif
