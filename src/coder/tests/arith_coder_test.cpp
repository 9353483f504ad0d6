// Known answers for the arithmetic coder, one context from a reset state, run
// in both directions: encoding gives the bytes, decoding them gives the
// decisions back and fetches exactly the stream.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coder/arith_decoder.h"
#include "coder/arith_encoder.h"
#include "support/child_process.h"
#include "support/test_images.h"

namespace abic {
namespace {

using bits = std::vector<int>;
using bytes = std::vector<std::uint8_t>;

// Appends unit to an empty result the given number of times: repeat({1, 0}, 18) gives 36
// decisions, and zero times gives none.
bits repeat(const bits& unit, int times) {
  bits out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

// Must stay above known_answers, which copies it while both are built in order of definition.
const bits twenty = {0, 0, 1, 1, 0, 1, 1, 0, 0, 0, 1, 0, 1, 1, 1, 1, 0, 1, 1, 1};

struct known_answer {
  const char* what;
  bits decisions;
  bytes stream;
};

// No decision and a single 1 share the stream 00 00: the bytes carry no count, so a decoder has to
// be told how many decisions to take. After an FF, the top bit of the next byte is a carry: clear
// in 04 (twelve 0s), set in 81 (twenty decisions).
const known_answer known_answers[] = {
    {"no decision", {}, {0x00, 0x00}},
    {"a single 0", {0}, {0xAC, 0x10}},
    {"a single 1", {1}, {0x00, 0x00}},
    {"two 1s", {1, 1}, {0x56, 0x08}},
    {"eight 0s", repeat({0}, 8), {0xFD, 0x58, 0x80}},
    {"twelve 0s: stuffed byte, carry clear", repeat({0}, 12), {0xFF, 0x04, 0x68}},
    {"a hundred 0s", repeat({0}, 100), {0xFF, 0x7F, 0xE8, 0x6C}},
    {"a thousand 0s: two stuffed bytes", repeat({0}, 1000), {0xFF, 0x7F, 0xFF, 0x6B, 0x6D}},
    {"a hundred 1s: first LPS at index 0 exchanges the MPS",
     repeat({1}, 100),
     {0xAC, 0x0F, 0xD4, 0x58}},
    {"0 1 eight times", repeat({0, 1}, 8), {0xC8, 0xBC, 0xE2, 0xA0}},
    {"twenty decisions: carry through a stuffed bit", twenty, {0xDB, 0xFF, 0x81, 0x8B, 0x80}},
};

// Returns just the bytes the writer accepted and reports through overflowed whether it ran out of
// room. A fresh encoder and a reset context on each call keep the table rows independent of one
// another.
bytes encode_one_context(const bits& decisions, std::int32_t capacity, bool* overflowed) {
  bytes buffer(static_cast<std::size_t>(capacity) + 8, 0xA5);  // sentinels past the capacity
  bytestring out;
  bytestring_init(&out, buffer.data(), capacity, 0);
  arith_encoder enc;
  arith_encoder_init(&enc, &out);
  ctxt_state state;
  ctxt_state_reset(&state);
  for (int bit : decisions) arith_encode(&enc, &state, bit);
  // The encoder still holds pending code bits after the last decision, so out.length and
  // out.overflowed are final only after this. With no decisions at all it still produces two
  // bytes.
  arith_encoder_flush(&enc);
  for (std::size_t i = static_cast<std::size_t>(capacity); i < buffer.size(); ++i) {
    EXPECT_EQ(buffer[i], 0xA5) << "byte written past the capacity at " << i;
  }
  *overflowed = out.overflowed;
  buffer.resize(static_cast<std::size_t>(out.length));
  return buffer;
}

TEST(ArithCoder, KnownAnswersEncode) {
  for (const known_answer& ka : known_answers) {
    bool overflowed = true;
    const bytes stream = encode_one_context(ka.decisions, 64, &overflowed);
    EXPECT_FALSE(overflowed) << ka.what;
    EXPECT_EQ(abic_test::hex(stream), abic_test::hex(ka.stream)) << ka.what;
  }
}

TEST(ArithCoder, KnownAnswersDecodeFetchingExactlyTheStream) {
  for (const known_answer& ka : known_answers) {
    bytes stream = ka.stream;
    bytestring in;
    bytestring_init(&in, stream.data(), static_cast<std::int32_t>(stream.size()),
                    static_cast<std::int32_t>(stream.size()));
    arith_decoder dec;
    arith_decoder_init(&dec, &in);
    ctxt_state state;
    ctxt_state_reset(&state);
    bits decoded;
    for (std::size_t i = 0; i < ka.decisions.size(); ++i)
      decoded.push_back(arith_decode(&dec, &state));
    EXPECT_EQ(decoded, ka.decisions) << ka.what;
    // Both checks are needed: pos stays at length once the stream is used up, so reads beyond it
    // show only in bytes_past_end.
    EXPECT_EQ(in.pos, in.length) << ka.what << ": every byte fetched";
    EXPECT_EQ(in.bytes_past_end, 0) << ka.what << ": nothing fetched past the end";
  }
}

// Runs each row at its exact size and at one byte less. For the five-byte row that is capacity 5
// without overflow, then capacity 4, where the first four bytes must still be right.
TEST(ArithCoder, WriterFullExactlyAtTheLastByte) {
  for (const known_answer& ka : known_answers) {
    const auto needed = static_cast<std::int32_t>(ka.stream.size());
    bool overflowed = true;
    EXPECT_EQ(encode_one_context(ka.decisions, needed, &overflowed), ka.stream) << ka.what;
    EXPECT_FALSE(overflowed) << ka.what;

    std::string said = abic_test::capture_stderr([&] {
      const bytes partial = encode_one_context(ka.decisions, needed - 1, &overflowed);
      EXPECT_EQ(partial, bytes(ka.stream.begin(), ka.stream.end() - 1)) << ka.what;
    });
    EXPECT_TRUE(overflowed) << ka.what;
    EXPECT_EQ(said, "Buffer full!\n") << ka.what << ": said once per writer";
  }
}

// Qe at index 0 is 0xAC1, so the MPS leaves 0x1000 - 0xAC1 = 0x53F. That is below 0x1000 and
// doubles twice, through 0xA7E to 0x14FC, and the renormalisation moves the index from 0 to 1.
TEST(ArithCoder, FirstDecisionMpsRenormalisesTwiceAndAdapts) {
  // The initialiser fetches two bytes, and their spare bits cover the two shifts of this decision.
  bytes zeros(2, 0);
  bytestring in;
  bytestring_init(&in, zeros.data(), 2, 2);
  arith_decoder dec;
  arith_decoder_init(&dec, &in);
  EXPECT_EQ(dec.interval, 0x1000);
  ctxt_state state;
  ctxt_state_reset(&state);
  // A code at the top of the interval makes the first decision an MPS.
  dec.code = 0xFFF;
  EXPECT_EQ(arith_decode(&dec, &state), 0);
  EXPECT_EQ(dec.interval, 0x14FC);
  EXPECT_EQ(state.index, 1);
  EXPECT_EQ(state.mps, 0);
}

TEST(ArithCoder, EstimatorTransitionsAtTheEdges) {
  struct step {
    int index;
    bool lps;
    int mps_after;
    int index_after;
  };
  // An LPS at index 0 swaps the MPS and stays there, while one at index 1 falls to 0 without a
  // swap. Index 29 is the top and an MPS holds it there; 7 and 6 both fall to 5.
  const step steps[] = {
      {0, true, 1, 0},   {1, true, 0, 0},   {29, false, 0, 29}, {24, true, 0, 21},
      {26, true, 0, 23}, {28, true, 0, 25}, {7, true, 0, 5},    {6, true, 0, 5},
  };
  for (const step& s : steps) {
    ctxt_state state{0, static_cast<std::uint8_t>(s.index)};
    if (s.lps) {
      ctxt_state_adapt_after_lps(&state);
    } else {
      ctxt_state_adapt_after_mps(&state);
    }
    EXPECT_EQ(state.mps, s.mps_after) << "from index " << s.index;
    EXPECT_EQ(state.index, s.index_after) << "from index " << s.index;
  }
}

TEST(ArithCoder, ReciprocalDivisionIsExactWhereTheRunsUseIt) {
  // Every numerator up to 2^16, far beyond the 0x1000 a run can divide,
  // and the largest the reciprocal is made for.
  for (std::uint32_t index = 0; index < 30; ++index) {
    const std::uint32_t qe = qe_table[index];
    for (std::uint32_t a = 0; a < (1u << 16); ++a) {
      ASSERT_EQ(divide_by_qe(a, index), a / qe) << "Qe " << qe << " a " << a;
    }
    const std::uint32_t top = (1u << 24) - 1;
    ASSERT_EQ(divide_by_qe(top, index), top / qe) << "Qe " << qe;
    // Just below a multiple of Qe, a quotient rounded too high would show. For Qe 2753 the largest
    // multiple under 2^24 is 6094 * 2753 = 16776782, so 16776781 has to give 6093.
    ASSERT_EQ(divide_by_qe(top / qe * qe - 1, index), top / qe - 1) << "Qe " << qe;
  }
}

// Past the end the reader supplies zero bytes and warns once per process.
// Each case runs in a fresh child process so that the once-only flag starts
// clear there, whatever ran before in this one.
class ArithCoderPastTheEnd : public ::testing::Test {
 protected:
  void SetUp() override { abic_test::use_fresh_child_processes(); }
};

const char* const warning = "bytestring_get: buffer exhausted, assuming 0\n";

// The first twenty decisions use up the stream. After that, zero bits keep code at 0, below any
// Qe, so each decision is an LPS. The MPS is 1 at that point; the fourth LPS finds index 0 and
// swaps it, and from there each LPS swaps it again, giving 0 0 0 0 and then 1 0 repeated.
TEST_F(ArithCoderPastTheEnd, FortyFurtherDecisionsAreLpsAndWarnOnce) {
  const auto child = [] {
    bits decoded;
    std::int64_t past_end = -1;
    std::uint32_t code = 1;
    std::int32_t pos = 0;
    std::string said = abic_test::capture_stdout([&] {
      bytes stream = {0xDB, 0xFF, 0x81, 0x8B, 0x80};
      bytestring in;
      bytestring_init(&in, stream.data(), 5, 5);
      arith_decoder dec;
      arith_decoder_init(&dec, &in);
      ctxt_state state;
      ctxt_state_reset(&state);
      for (int i = 0; i < 20; ++i) (void)arith_decode(&dec, &state);
      for (int i = 0; i < 40; ++i) decoded.push_back(arith_decode(&dec, &state));
      past_end = in.bytes_past_end;
      code = dec.code;
      pos = in.pos;
    });
    const bits expected = [] {
      bits b = {0, 0, 0, 0};
      bits tail = repeat({1, 0}, 18);
      b.insert(b.end(), tail.begin(), tail.end());
      return b;
    }();
    // Only the exit status reaches the parent, so all the checks fold into one flag.
    const bool ok = said == warning && decoded == expected && code == 0 && pos == 5 && past_end > 0;
    std::exit(ok ? 0 : 1);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST_F(ArithCoderPastTheEnd, EmptyStreamFetchesTwoZeroBytesAndEveryDecisionIsLps) {
  const auto child = [] {
    bits decoded;
    std::int64_t past_end = 0;
    std::string said = abic_test::capture_stdout([&] {
      bytestring in;
      bytestring_init(&in, nullptr, 0, 0);
      arith_decoder dec;
      arith_decoder_init(&dec, &in);
      // Read before the first decision, since the renormalisations below fetch further bytes.
      past_end = in.bytes_past_end;
      ctxt_state state;
      ctxt_state_reset(&state);
      for (int i = 0; i < 6; ++i) decoded.push_back(arith_decode(&dec, &state));
    });
    // LPS at index 0 exchanges the MPS each time: 1 - 0, 1 - 1, ...
    const bool ok = said == warning && past_end == 2 && decoded == bits{1, 0, 1, 0, 1, 0};
    std::exit(ok ? 0 : 1);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// The flag belongs to the process, not to a reader: both readers run dry during initialisation,
// but only the first prints.
TEST_F(ArithCoderPastTheEnd, TwoReadersExhaustedWarnOnceInAll) {
  const auto child = [] {
    std::string said = abic_test::capture_stdout([] {
      for (int run = 0; run < 2; ++run) {
        bytestring in;
        bytestring_init(&in, nullptr, 0, 0);
        arith_decoder dec;
        arith_decoder_init(&dec, &in);
      }
    });
    std::exit(said == warning && bytestring_exhausted_warned() ? 0 : 1);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace abic
