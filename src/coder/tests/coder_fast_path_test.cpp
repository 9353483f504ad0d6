// The coder's fast paths against the plain coder, decision for decision:
// the wide decoder against arith_decode on valid, truncated and damaged
// streams (registers, reader position and past-the-end count compared at
// many stop points), and the encoder's multi-bit shifts and MPS runs against
// the one-shift-at-a-time encoder.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "coder/arith_decoder.h"
#include "coder/arith_encoder.h"
#include "coder/wide_decoder.h"
#include "support/child_process.h"
#include "support/decoder_state_checks.h"
#include "support/reference_arith_encoder.h"
#include "support/test_images.h"

namespace abic {
namespace {

using abic_test::expect_same_registers;
using abic_test::test_random;
using bytes = std::vector<std::uint8_t>;

// A decision source with the skew of real images: a few contexts, most
// decisions the context's MPS.
struct decision_model {
  // The context choice and the LPS choice draw from this one generator, so the order of the calls
  // shapes the stream. A copied model repeats the same draws.
  test_random rng;
  // At least 1, being a modulus, and no more than the context array of the code using the model: 8
  // in plain_stream, 4 in the encoder test.
  int contexts;
  std::uint32_t lps_per_1024;
  int next_context() { return static_cast<int>(rng.next() % static_cast<std::uint32_t>(contexts)); }
  bool lps() { return rng.next() % 1024 < lps_per_1024; }
};

// Encodes `count` decisions with the plain encoder.
bytes plain_stream(decision_model m, int count) {
  // Room for two bits a decision plus 64 bytes: 5000 decisions get 1314 bytes.
  bytes buffer(static_cast<std::size_t>(count) / 4 + 64);
  bytestring out;
  bytestring_init(&out, buffer.data(), static_cast<std::int32_t>(buffer.size()), 0);
  arith_encoder enc;
  arith_encoder_init(&enc, &out);
  ctxt_state states[8];
  for (ctxt_state& s : states) ctxt_state_reset(&s);
  for (int i = 0; i < count; ++i) {
    ctxt_state* st = &states[m.next_context()];
    // An LPS is expressed against the context's current MPS, which itself flips when an LPS meets
    // index 0.
    abic_test::reference_arith_encode(&enc, st, m.lps() ? 1 - st->mps : st->mps);
  }
  abic_test::reference_arith_encoder_flush(&enc);
  buffer.resize(static_cast<std::size_t>(out.length));
  return buffer;
}

// Streams of every kind the decoder must survive.
std::vector<bytes> decoder_streams() {
  std::vector<bytes> streams;
  // The fixed seed makes repeated calls return the same streams, so a stream number in a failure
  // message can be looked up again.
  test_random rng(5);
  for (std::uint32_t lps : {4u, 60u, 300u, 512u}) {
    for (int count : {0, 1, 5, 40, 700, 5000}) {
      const bytes valid =
          plain_stream({test_random(lps + static_cast<std::uint32_t>(count)), 3, lps}, count);
      streams.push_back(valid);
      // Cuts that would not shorten the stream are skipped below. For a two-byte stream, cut 2 is
      // dropped and cut 1 appears three times, which only repeats work.
      for (std::size_t cut :
           {std::size_t{0}, std::size_t{1}, std::size_t{2}, valid.size() / 2, valid.size() - 1}) {
        if (cut < valid.size())
          streams.emplace_back(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(cut));
      }
      // About one byte in seven is replaced, which can put code above interval, a case the run
      // length calculation has to cope with.
      bytes damaged = valid;
      for (std::uint8_t& b : damaged) {
        if (rng.next() % 7 == 0) b = static_cast<std::uint8_t>(rng.next());
      }
      streams.push_back(damaged);
    }
  }
  for (std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{9},
                        std::size_t{64}, std::size_t{3000}}) {
    // Every byte after the first is a stuffed one here, so the wide decoder cannot load ahead and
    // has to fetch them one at a time through bytestring_get.
    streams.emplace_back(n, std::uint8_t{0xFF});
    streams.emplace_back(n, std::uint8_t{0x00});
    bytes random(n);
    for (std::uint8_t& b : random) b = static_cast<std::uint8_t>(rng.next());
    streams.push_back(random);
    bytes ff_runs(n);
    for (std::uint8_t& b : ff_runs)
      b = rng.next() % 3 != 0 ? 0xFF : static_cast<std::uint8_t>(rng.next());
    streams.push_back(ff_runs);
  }
  return streams;
}

struct decoder_pair {
  bytes stream;
  bytestring plain_in, wide_in;
  arith_decoder plain, wide_plain;
  wide_decoder wide;
};

// Two decoders, each with its own reader, buffer and contexts, take the same path through a random
// mix of runs, single decisions and stops. Bits and estimator states are compared at each step, so
// a difference shows up close to its cause and not just at the end of a stream.
TEST(WideDecoder, MatchesThePlainDecoderDecisionForDecisionOnAnyStream) {
  const std::vector<bytes> streams = decoder_streams();
  test_random rng(77);
  for (std::size_t s = 0; s < streams.size(); ++s) {
    bytes stream = streams[s];
    bytes copy = stream;
    bytestring plain_in, wide_in;
    bytestring_init(&plain_in, stream.data(), static_cast<std::int32_t>(stream.size()),
                    static_cast<std::int32_t>(stream.size()));
    bytestring_init(&wide_in, copy.data(), static_cast<std::int32_t>(copy.size()),
                    static_cast<std::int32_t>(copy.size()));
    arith_decoder plain, wide_regs;
    arith_decoder_init(&plain, &plain_in);
    arith_decoder_init(&wide_regs, &wide_in);
    ctxt_state plain_states[4], wide_states[4];
    for (int i = 0; i < 4; ++i) {
      ctxt_state_reset(&plain_states[i]);
      ctxt_state_reset(&wide_states[i]);
    }
    wide_decoder wd;
    wide_decoder_load(&wd, &wide_regs);
    const int decisions = static_cast<int>(stream.size()) * 12 + 40;
    // There is no increment here because a run may take nothing; only a single decision is sure to
    // advance i. A run can also carry i beyond decisions, which does no harm since both decoders
    // go equally far.
    for (int i = 0; i < decisions;) {
      const int c = static_cast<int>(rng.next() % 4);
      if (rng.next() % 5 == 0) {
        // A run: as many MPS decisions without renormalisation as allowed,
        // each of which the plain decoder must decode as such.
        const auto limit = static_cast<std::int32_t>(rng.next() % 300);
        const ctxt_state before = wide_states[c];
        const std::int32_t taken = wide_decode_mps_run(&wd, &wide_states[c], limit);
        ASSERT_LE(taken, limit);
        for (std::int32_t k = 0; k < taken; ++k) {
          const std::uint16_t interval = plain.interval;
          ASSERT_EQ(arith_decode(&plain, &plain_states[c]), before.mps) << "stream " << s;
          ASSERT_LT(plain.interval, interval) << "stream " << s << ": renormalised in a run";
        }
        ASSERT_EQ(plain_states[c].index, before.index);
        ASSERT_EQ(plain_states[c].mps, before.mps);
        // The run stops only at the limit, an LPS or a renormalising MPS.
        if (taken < limit) {
          // The next decision is tried on copies so that the plain decoder does not move. The
          // copied registers still point at plain_in, so they are redirected to the copied reader;
          // otherwise the probe would advance the real position.
          ctxt_state probe = plain_states[c];
          arith_decoder probe_dec = plain;
          bytestring probe_in = plain_in;
          probe_dec.in = &probe_in;
          const std::uint16_t interval = probe_dec.interval;
          const int bit = arith_decode(&probe_dec, &probe);
          // With interval 0x1400 and Qe 0xAC1 an MPS would leave 0x93F, below 0x1000, so stopping
          // there is right even though the bit is the MPS.
          ASSERT_TRUE(bit != before.mps || interval - qe_table[before.index] < 0x1000)
              << "stream " << s << ": the run stopped early";
        }
        i += taken;
      } else {
        ASSERT_EQ(wide_decode(&wd, &wide_states[c]), arith_decode(&plain, &plain_states[c]))
            << "stream " << s << " decision " << i;
        ++i;
      }
      ASSERT_EQ(wide_states[c].index, plain_states[c].index);
      ASSERT_EQ(wide_states[c].mps, plain_states[c].mps);
      if (rng.next() % 9 == 0) {
        // Stop and resume: the plain registers handed back must be the plain
        // decoder's own.
        wide_decoder_store(&wd, &wide_regs);
        expect_same_registers(plain, wide_regs, "after a stop");
        // The store moved the reader back over whole look-ahead bytes that wd still holds. Going
        // on without this load would put those bytes into the register twice.
        wide_decoder_load(&wd, &wide_regs);
      }
    }
    wide_decoder_store(&wd, &wide_regs);
    expect_same_registers(plain, wide_regs, "at the end");
  }
}

// A reader that hands the stream over a few bytes at a time through the
// boundary hook, as a streaming caller does.
struct chunked_source {
  // Borrowed: the chunks point straight into this vector, so it has to outlive the reader.
  const bytes* whole;
  std::size_t next;
  std::size_t chunk;
  int calls;
};

// Gives the reader a new buffer at position 0 and returns true, or returns false and leaves the
// old buffer in place. Five bytes with chunk 2 arrive as 2, 2 and 1, and the fourth call returns
// false.
bool refill_chunk(bytestring* bs) {
  auto* src = static_cast<chunked_source*>(bs->boundary_context);
  ++src->calls;
  if (src->next >= src->whole->size()) return false;
  const std::size_t n = std::min(src->chunk, src->whole->size() - src->next);
  bs->data = const_cast<std::uint8_t*>(src->whole->data()) + src->next;
  bs->length = static_cast<std::int32_t>(n);
  bs->size = bs->length;
  bs->pos = 0;
  src->next += n;
  return true;
}

TEST(WideDecoder, StreamingHookSeesTheSameBytesAsThePlainReader) {
  const std::vector<bytes> streams = decoder_streams();
  // Chunks of 1 to 3 bytes are too short for the wide decoder's four-byte load, so only its byte
  // loop and bytestring_get feed it; a chunk of 7 leaves room for that load as well.
  for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}}) {
    for (std::size_t s = 0; s < streams.size(); s += 3) {
      const bytes& stream = streams[s];
      chunked_source plain_src{&stream, 0, chunk, 0};
      chunked_source wide_src{&stream, 0, chunk, 0};
      bytestring plain_in, wide_in;
      bytestring_init(&plain_in, nullptr, 0, 0);
      bytestring_init(&wide_in, nullptr, 0, 0);
      // The hooks go in before the decoders are initialised, since that step already fetches and
      // both readers start empty.
      plain_in.at_boundary = refill_chunk;
      plain_in.boundary_context = &plain_src;
      wide_in.at_boundary = refill_chunk;
      wide_in.boundary_context = &wide_src;
      arith_decoder plain, wide_regs;
      arith_decoder_init(&plain, &plain_in);
      arith_decoder_init(&wide_regs, &wide_in);
      ctxt_state plain_state, wide_state;
      ctxt_state_reset(&plain_state);
      ctxt_state_reset(&wide_state);
      wide_decoder wd;
      wide_decoder_load(&wd, &wide_regs);
      const int decisions = static_cast<int>(stream.size()) * 10 + 30;
      for (int i = 0; i < decisions; ++i) {
        ASSERT_EQ(wide_decode(&wd, &wide_state), arith_decode(&plain, &plain_state))
            << "stream " << s << " chunk " << chunk << " decision " << i;
      }
      // Gives unused look-ahead back to the reader first; without this, wide_in.pos would count
      // bytes the plain decoder has not fetched.
      wide_decoder_store(&wd, &wide_regs);
      // Bytes handed over less those unread in the current chunk: next 6, length 3 and pos 1 give
      // 6 - 2 = 4.
      EXPECT_EQ(wide_src.next - static_cast<std::size_t>(wide_in.length - wide_in.pos),
                plain_src.next - static_cast<std::size_t>(plain_in.length - plain_in.pos))
          << "bytes consumed";
      EXPECT_EQ(wide_in.bytes_past_end, plain_in.bytes_past_end);
      EXPECT_EQ(wide_regs.code, plain.code);
    }
  }
}

class WideDecoderWarning : public ::testing::Test {
 protected:
  void SetUp() override { abic_test::use_fresh_child_processes(); }
};

// Decodes `decisions` decisions of `stream` through the wide decoder only,
// in a fresh process, and says what it printed.
std::string wide_decode_output(bytes stream, int decisions) {
  return abic_test::capture_stdout([&] {
    bytestring in;
    bytestring_init(&in, stream.data(), static_cast<std::int32_t>(stream.size()),
                    static_cast<std::int32_t>(stream.size()));
    arith_decoder regs;
    arith_decoder_init(&regs, &in);
    wide_decoder wd;
    wide_decoder_load(&wd, &regs);
    ctxt_state state;
    ctxt_state_reset(&state);
    // Each pass ends in a single decision unless the run reached the count, so the loop advances
    // even when a run takes nothing.
    for (int i = 0; i < decisions;) {
      // Runs where they can be taken, never beyond the decisions asked for.
      i += wide_decode_mps_run(&wd, &state, std::min(50, decisions - i));
      if (i < decisions) {
        (void)wide_decode(&wd, &state);
        ++i;
      }
    }
    wide_decoder_store(&wd, &regs);
  });
}

TEST_F(WideDecoderWarning, SilentWhenThePlainReaderStaysWithinTheStream) {
  // Encoded with exactly as many decisions as are decoded: the plain reader
  // fetches every byte and not one more, so nothing may be printed, however
  // far the wide decoder's look-ahead reaches.
  const auto child = [] {
    // One context, to match the single state that wide_decode_output decodes with.
    const bytes stream = plain_stream({test_random(3), 1, 20}, 4000);
    const std::string said = wide_decode_output(stream, 4000);
    std::exit(said.empty() ? 0 : 1);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST_F(WideDecoderWarning, WarnsOnceWhenThePlainReaderRunsPastTheEnd) {
  const auto child = [] {
    const bytes stream = {0xDB, 0xFF, 0x81};  // the end of a stream cut off
    // Both calls run out of bytes in the same process and only one may print, so the joined text
    // holds a single warning in whichever order they are evaluated.
    const std::string said = wide_decode_output(stream, 60) + wide_decode_output(stream, 60);
    std::exit(said == "bytestring_get: buffer exhausted, assuming 0\n" ? 0 : 1);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST(FastEncoder, MultiBitShiftsAndRunsGiveThePlainEncodersBytes) {
  for (std::uint32_t lps : {0u, 3u, 40u, 200u, 512u}) {
    for (int count : {0, 1, 2, 13, 100, 1000, 20000}) {
      for (std::int32_t capacity : {3, 40, 100000}) {
        // The seed leaves the capacity out, so the three writer sizes start from the same random
        // sequence.
        decision_model m{test_random(lps * 31 + static_cast<std::uint32_t>(count)), 4, lps};
        // Four marked bytes lie past the capacity; comparing the whole buffers later covers them
        // and the unwritten space too.
        bytes fast_buf(static_cast<std::size_t>(capacity) + 4, 0xA5);
        bytes plain_buf = fast_buf;
        bytestring fast_out, plain_out;
        bytestring_init(&fast_out, fast_buf.data(), capacity, 0);
        bytestring_init(&plain_out, plain_buf.data(), capacity, 0);
        arith_encoder fast, plain;
        arith_encoder_init(&fast, &fast_out);
        arith_encoder_init(&plain, &plain_out);
        ctxt_state fast_states[4], plain_states[4];
        for (int i = 0; i < 4; ++i) {
          ctxt_state_reset(&fast_states[i]);
          ctxt_state_reset(&plain_states[i]);
        }
        // A failed ASSERT inside leaves only this lambda; the checks after it still run.
        const std::string said = abic_test::capture_stderr([&] {
          for (int i = 0; i < count;) {
            const int c = m.next_context();
            if (m.rng.next() % 4 == 0) {
              const auto limit = static_cast<std::int32_t>(m.rng.next() % 200);
              const std::int32_t taken = arith_encode_mps_run(&fast, &fast_states[c], limit);
              // The reference replays the run as single MPS decisions; a run of 0 leaves it where
              // it was.
              for (std::int32_t k = 0; k < taken; ++k) {
                abic_test::reference_arith_encode(&plain, &plain_states[c], plain_states[c].mps);
              }
              i += taken;
            } else {
              const int bit = m.lps() ? 1 - plain_states[c].mps : plain_states[c].mps;
              arith_encode(&fast, &fast_states[c], bit);
              abic_test::reference_arith_encode(&plain, &plain_states[c], bit);
              ++i;
            }
            ASSERT_EQ(fast.code, plain.code);
            ASSERT_EQ(fast.interval, plain.interval);
            ASSERT_EQ(fast.count, plain.count);
            ASSERT_EQ(fast_states[c].index, plain_states[c].index);
            ASSERT_EQ(fast_states[c].mps, plain_states[c].mps);
          }
          // Flushing belongs inside the capture, since it writes the last bytes and can be what
          // fills the writer.
          arith_encoder_flush(&fast);
          abic_test::reference_arith_encoder_flush(&plain);
        });
        ASSERT_EQ(fast_buf, plain_buf) << "lps " << lps << " count " << count;
        ASSERT_EQ(fast_out.length, plain_out.length);
        ASSERT_EQ(fast_out.overflowed, plain_out.overflowed);
        // Both writers say "Buffer full!" once each when they overflow.
        EXPECT_EQ(said, fast_out.overflowed ? "Buffer full!\nBuffer full!\n" : "");
      }
    }
  }
}

}  // namespace
}  // namespace abic
