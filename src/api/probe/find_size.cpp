// find_size: the search for the sizes that reproduce a stream.
//
// A wrong width decodes noise and runs out about when the stream's bits are
// spent; a page at its true width decodes more pels per byte, by far on
// text and by less on a photograph printed by error diffusion (benchmark
// notes, "The size search", give the figures).  A scan of thousands of
// widths therefore sets a width aside as soon as it falls behind: 16
// reference widths spread over the list are decoded to the end first, and
// at stream positions 2, 4, 8 ... times 1/256 of the length (128 to 512
// bytes) a width must have decoded, since the first of them, as many more
// pels than the reference widths' median as the second best reference did
// (at least 1.2 times, at most 2 times; looked at once that median spans 4
// lines of the width).  A width that kept up through the first few checks
// is held: paused, and decoded to the end after every other width, the
// strongest lead first, until one is proved.  Noise decodes ever cheaper
// further on, while a photograph does not, so a late lead says little.  A
// width whose reading turns into a dense pattern drawn from almost no data
// (a decoder locked into predicting itself, which would run for millions of
// lines) is set aside too.  Only when no width reproduces the stream and
// none stood out from the others are the widths set aside for being slow
// decoded again, to the end.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <mutex>
#include <numeric>
#include <string>

#include "abic/abic_probe.hpp"
#include "api/probe/colour_changes.h"
#include "api/probe/page_widths.h"
#include "api/probe/parallel_for.h"
#include "api/probe/size_evidence.h"

namespace abic {
namespace {

// Below this many widths a scan is cheap enough to decode every width to
// the end; it also needs enough widths to pick references from.
constexpr std::size_t widths_worth_pruning = 64;
constexpr std::size_t reference_count = 16;
// A trial must keep up with the reference widths: lead their median pels
// per byte by as much as the second best of them did, but at least by
// lead_floor and at most by lead_ceiling.  Over the first kilobytes wrong
// widths decode at rates close to each other on a photograph, further apart
// on a text page; the true width leads by far on text, by less on error
// diffusion (the notes' "What the rules rest on").  Further on the noise
// that wrong widths decode grows cheaper while a photograph's rate stays,
// so a late lead says little: a width that passed checks_to_hold checks,
// the last at hold_bytes of the stream or more, or led by strong_lead once,
// is held.
constexpr double lead_floor = 1.2;
constexpr double lead_ceiling = 2.0;
constexpr int checks_to_hold = 3;
constexpr std::int64_t hold_bytes = 4096;
constexpr double lines_for_lead = 4;
// A width that ran out inside a line with at least this lead, measured over
// at least strong_lead_bytes of the stream, is the reading of a page that
// lost its end: no point decoding the slow widths again.  Over fewer bytes
// wrong widths can lead as much by chance.
constexpr double strong_lead = 3.0;
constexpr std::int64_t strong_lead_bytes = 1024;
// The dense-pattern test, over windows of 64 lines: real pages need at
// least a bit of the stream for every colour change or two (the notes give
// the CCITT pages' figure); a decoder that locked into predicting its own
// output draws hundreds per bit.
constexpr std::int32_t dense_window_lines = 64;
constexpr double dense_changes_per_bit = 16;
constexpr double dense_min_changes = 4096;

// Stream positions at which trials are compared with the references:
// 1/256 of the length (128 to 512 bytes), then doubling.  The first is the
// base the leads are counted from; a long stream's is kept early, where
// the true width's lead is clearest.
std::vector<std::int64_t> checkpoints(std::int64_t length) {
  std::vector<std::int64_t> at;
  for (std::int64_t b = std::clamp<std::int64_t>(length / 256, 128, 512); b < length; b *= 2) {
    at.push_back(b);
  }
  return at;
}

// held: kept up through the first checks and paused there, to be decoded
// to the end after every other width (see find_size).
enum class verdict { line_end, inside_line, line_limit, slow, dense, stopped, held };

struct proven_size {
  std::int32_t lines = 0;
  size_evidence evidence;
};

// A trial's decoding between two calls of run_trial: the probe and the
// running counts of the dense-pattern test.
struct trial_progress {
  trial_progress(std::span<const std::uint8_t> stream, std::int32_t width)
      : probe(stream, width), window_bytes(probe.bytes_consumed()), line_bytes(window_bytes) {}
  stream_end_probe probe;
  std::size_t k = 0;  // next checkpoint
  double changes = 0;
  std::int64_t window_bytes = 0;
  std::int64_t line_bytes = 0;
  std::int32_t window_lines = 0;
};

struct trial {
  std::int32_t width = 0;
  verdict end = verdict::stopped;  // also for a trial never run
  std::int32_t lines = 0;
  std::int64_t end_decision = -1;
  std::vector<std::int64_t> pels_at;  // pels decoded when each checkpoint was reached
  double lead = 0;                    // at the last checkpoint measured; 0: none
  std::int64_t lead_bytes = 0;        // that checkpoint's stream position
  std::vector<proven_size> proven;
  // Passed checks_to_hold checks, or led by strong_lead: never set aside as
  // slow after (a page whose text gives way to a photograph falls back
  // towards the rate of noise).
  bool held = false;
  int checks_passed = 0;
  std::unique_ptr<trial_progress> progress;  // while paused (verdict::held)
};

struct trial_rules {
  const std::vector<std::int64_t>* checkpoints = nullptr;
  // Median excess pels of the references at each checkpoint (index 0
  // unused, 0 where too few references got there); nullptr: no lead test.
  const std::vector<double>* reference_excess = nullptr;
  const std::vector<double>* lead_needed = nullptr;  // beside reference_excess
  bool dense_test = true;
  std::int32_t max_lines = 0;
  const std::atomic<bool>* stop = nullptr;
  // Pause a trial once it is held, rather than decode it to the end now.
  bool pause_held = false;
};

// Records the checkpoints that t's decoding has passed since the last
// call.  False when t fell behind the references at one of them (and is
// neither held nor past the end of the stream).
bool pass_checkpoints(const trial_rules& rules, trial& t) {
  trial_progress& run = *t.progress;
  const stream_end_probe& probe = run.probe;
  const std::vector<std::int64_t>& cps = *rules.checkpoints;
  std::size_t& k = run.k;
  const std::int64_t pels = std::int64_t{probe.lines_decoded()} * t.width;
  while (k < cps.size() && probe.bytes_consumed() >= cps[k]) {
    t.pels_at.push_back(pels);
    // Pels are counted in whole lines, so a lead means something only once
    // the references have gone several lines of this width further.
    if (k > 0 && rules.reference_excess != nullptr &&
        (*rules.reference_excess)[k] >= lines_for_lead * static_cast<double>(t.width)) {
      t.lead = static_cast<double>(pels - t.pels_at[0]) / (*rules.reference_excess)[k];
      t.lead_bytes = cps[k];
      if (t.lead >= strong_lead && cps[k] >= strong_lead_bytes) t.held = true;
      if (!t.held && t.lead < (*rules.lead_needed)[k] && !probe.ran_past_end()) return false;
      if (++t.checks_passed >= checks_to_hold && cps[k] >= hold_bytes) t.held = true;
    }
    ++k;
  }
  return true;
}

// Counts the whole line just decoded into the dense-pattern test's window;
// true when the window it completes drew a dense pattern from almost no data.
bool window_turned_dense(trial_progress& run, std::int32_t width) {
  const stream_end_probe& probe = run.probe;
  // A line that took a bit for every 16 pels or more cannot make the
  // window dense: only the cheap lines are worth counting.
  const std::int64_t bytes = probe.bytes_consumed();
  if (128 * (bytes - run.line_bytes) < width) {
    run.changes += static_cast<double>(colour_changes_along(probe.last_line(), width));
  }
  run.line_bytes = bytes;
  if (++run.window_lines < dense_window_lines) return false;
  const double bits = 8.0 * static_cast<double>(probe.bytes_consumed() - run.window_bytes) + 8;
  if (run.changes >= dense_min_changes && run.changes > dense_changes_per_bit * bits) return true;
  run.changes = 0;
  run.window_lines = 0;
  run.window_bytes = probe.bytes_consumed();
  return false;
}

// Decodes t's width line by line from where it stopped until a verdict:
// the end of the stream, the line limit, a stop, falling behind, a dense
// pattern, or (with rules.pause_held) being held.
verdict decode_until_verdict(const trial_rules& rules, trial& t) {
  trial_progress& run = *t.progress;
  stream_end_probe& probe = run.probe;
  while (true) {
    if (probe.lines_decoded() >= rules.max_lines) return verdict::line_limit;
    if (rules.stop != nullptr && probe.lines_decoded() % dense_window_lines == 0 &&
        rules.stop->load(std::memory_order_relaxed)) {
      return verdict::stopped;
    }
    const bool whole = probe.decode_line();
    if (!pass_checkpoints(rules, t)) return verdict::slow;
    if (whole && t.held && rules.pause_held) return verdict::held;
    if (!whole) return probe.heights_at_end().empty() ? verdict::inside_line : verdict::line_end;
    if (rules.dense_test && window_turned_dense(run, t.width)) return verdict::dense;
  }
}

// The proof: the lines decode without running short and code back to the
// stream's very bytes.  Each of `heights` that passes joins t.proven.
void prove_heights(std::span<const std::uint8_t> stream, const std::vector<std::int32_t>& heights,
                   trial& t) {
  for (std::int32_t lines : heights) {
    const decode_result decoded = decode(stream, t.width, lines, pixel_format::bilevel);
    if (decoded.report.ran_short() ||
        decoded.report.bytes_consumed != static_cast<std::int64_t>(stream.size())) {
      continue;
    }
    const std::vector<std::uint8_t> again = encode(decoded.image.view());
    if (!std::equal(again.begin(), again.end(), stream.begin(), stream.end())) continue;
    t.proven.push_back({lines, measure_raster(decoded.image)});
  }
}

// Decodes t's width from where it stopped (the start, or the pause of a
// held trial) until it ends, or is held when rules.pause_held says so.
void run_trial(std::span<const std::uint8_t> stream, const trial_rules& rules, trial& t) {
  if (!t.progress) t.progress = std::make_unique<trial_progress>(stream, t.width);
  t.end = decode_until_verdict(rules, t);
  if (t.end == verdict::held) return;  // paused: the progress is kept for later
  const stream_end_probe& probe = t.progress->probe;
  t.lines = probe.lines_decoded();
  t.end_decision = probe.end_decision();
  const std::vector<std::int32_t> heights = probe.heights_at_end();
  t.progress.reset();
  if (t.end == verdict::line_end) prove_heights(stream, heights, t);
}

bool stands_out(const trial& t) {
  return t.lead >= strong_lead && t.lead_bytes >= strong_lead_bytes;
}

std::vector<std::size_t> pick_references(const std::vector<std::int32_t>& widths) {
  std::vector<std::size_t> by_width(widths.size());
  std::iota(by_width.begin(), by_width.end(), 0);
  std::sort(by_width.begin(), by_width.end(),
            [&](std::size_t a, std::size_t b) { return widths[a] < widths[b]; });
  std::vector<std::size_t> picked;
  for (std::size_t i = 0; i < reference_count; ++i) {
    picked.push_back(by_width[(2 * i + 1) * by_width.size() / (2 * reference_count)]);
  }
  return picked;
}

// What the reference widths did at each checkpoint: the median of their
// excess pels, and the lead a trial needs there, which follows the spread
// of the wrong widths (see lead_floor).
struct reference_marks {
  std::vector<double> excess;  // index 0 unused, 0 where too few references got there
  std::vector<double> needed;
};

reference_marks measure_references(const std::vector<trial>& trials,
                                   const std::vector<std::size_t>& references,
                                   std::size_t checkpoint_count) {
  reference_marks marks{std::vector<double>(checkpoint_count, 0),
                        std::vector<double>(checkpoint_count, lead_ceiling)};
  for (std::size_t k = 1; k < checkpoint_count; ++k) {
    std::vector<double> values;
    for (std::size_t r : references) {
      const trial& t = trials[r];
      if (t.pels_at.size() > k) values.push_back(static_cast<double>(t.pels_at[k] - t.pels_at[0]));
    }
    if (values.size() < reference_count / 4) continue;
    std::sort(values.begin(), values.end());
    const double median = std::max(1.0, values[values.size() / 2]);
    marks.excess[k] = median;
    marks.needed[k] = std::clamp(values[values.size() - 2] / median, lead_floor, lead_ceiling);
  }
  return marks;
}

struct search_plan {
  std::vector<std::int32_t> widths;  // in the order to try them
  bool exhaustive = false;
  unsigned threads = 1;
};

search_plan plan_search(std::span<const std::uint8_t> stream, const size_search_options& options) {
  if (stream.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw error(errc::invalid_argument,
                "abic::find_size: streams of 2^31 bytes and more are not searched");
  }
  if (options.max_lines < 1) {
    throw error(errc::invalid_argument,
                "abic::find_size: max_lines " + std::to_string(options.max_lines) + " is below 1");
  }
  for (std::int32_t w : options.widths) {
    if (w < 1 || w > std::numeric_limits<std::int32_t>::max() - 7) {
      throw error(errc::invalid_argument,
                  "abic::find_size: width " + std::to_string(w) + " outside 1 .. 2^31 - 8");
    }
  }
  search_plan plan;
  plan.widths = scan_order(options.widths.empty() ? default_scan_widths() : options.widths);
  // One width is one decode: nothing to gain from setting it aside.
  plan.exhaustive = options.exhaustive || plan.widths.size() == 1;
  plan.threads = options.threads != 0 ? options.threads : usable_threads();
  return plan;
}

void count_verdicts(const std::vector<trial>& trials, size_search_stats& counts) {
  for (const trial& t : trials) {
    if (t.end == verdict::stopped) continue;
    ++counts.widths;
    switch (t.end) {
      case verdict::line_end:
        ++counts.at_line_end;
        break;
      case verdict::inside_line:
        ++counts.inside_line;
        break;
      case verdict::line_limit:
        ++counts.line_limit;
        break;
      case verdict::slow:
        ++counts.set_aside_slow;
        break;
      case verdict::dense:
        ++counts.set_aside_dense;
        break;
      case verdict::stopped:
      case verdict::held:
        break;
    }
    if (!t.proven.empty()) ++counts.reproduced;
  }
}

std::vector<size_candidate> proved_candidates(const std::vector<trial>& trials) {
  std::vector<size_candidate> out;
  for (const trial& t : trials) {
    for (const proven_size& p : t.proven) {
      const bool gray = prefers_gray(p.evidence);
      size_candidate c;
      c.width = t.width;
      c.height = p.lines;
      c.proved = true;
      c.preferred = !gray;
      c.evidence = p.evidence;
      out.push_back(c);
      if (p.evidence.has_planes) {
        c.height = p.lines / 4;
        c.format = pixel_format::gray4;
        c.preferred = gray;
        out.push_back(c);
      }
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const size_candidate& a, const size_candidate& b) {
    if (a.evidence.line_correlation != b.evidence.line_correlation) {
      return a.evidence.line_correlation > b.evidence.line_correlation;
    }
    if (a.preferred != b.preferred) return a.preferred;
    return a.width < b.width;
  });
  return out;
}

std::vector<size_candidate> partial_candidates(const std::vector<trial>& trials, bool pruned) {
  std::vector<const trial*> ended;
  for (const trial& t : trials) {
    if ((t.end == verdict::inside_line || t.end == verdict::line_end) && t.lines > 0) {
      ended.push_back(&t);
    }
  }
  std::sort(ended.begin(), ended.end(), [](const trial* a, const trial* b) {
    if (a->lead != b->lead) return a->lead > b->lead;
    return std::int64_t{a->lines} * a->width > std::int64_t{b->lines} * b->width;
  });
  std::vector<size_candidate> out;
  for (std::size_t i = 0; i < ended.size() && i < 3; ++i) {
    const trial& t = *ended[i];
    size_candidate c;
    c.width = t.width;
    c.height = t.lines + 1;
    c.into_line = t.end_decision - std::int64_t{t.lines} * t.width;
    c.lead = t.lead;
    c.stood_out = !pruned || stands_out(t);
    out.push_back(c);
  }
  return out;
}

// One search's shared state, and its phases in the order find_size runs
// them: the references, the other widths, the held widths, and, when
// nothing came of those, the slow widths once more.  Each phase runs
// once, in that order: each starts from what the one before left.
class size_search {
 public:
  size_search(std::span<const std::uint8_t> stream, const size_search_options& options,
              const search_plan& plan, size_search_stats& counts)
      : stream_(stream),
        options_(options),
        plan_(plan),
        counts_(counts),
        cps_(checkpoints(static_cast<std::int64_t>(stream.size()))),
        prune_(!plan.exhaustive && plan.widths.size() >= widths_worth_pruning && cps_.size() > 1),
        total_(plan.widths.size()),
        trials_(plan.widths.size()),
        is_reference_(plan.widths.size(), false) {
    for (std::size_t i = 0; i < trials_.size(); ++i) trials_[i].width = plan.widths[i];
    rules_.checkpoints = &cps_;
    rules_.dense_test = !plan.exhaustive;
    rules_.max_lines = options.max_lines;
    rules_.stop = &stop_;
  }

  // The references first, decoded to the end: their median is what a wrong
  // width does with this stream.
  void decode_references() {
    if (prune_) {
      references_ = pick_references(plan_.widths);
      for (std::size_t r : references_) is_reference_[r] = true;
      parallel_for(references_.size(), plan_.threads,
                   [&](std::size_t j) { run(references_[j], rules_); });
    }
    marks_ = measure_references(trials_, references_, cps_.size());
    const std::vector<double>& excess = marks_.excess;
    for (std::size_t r : references_) {
      trial& t = trials_[r];
      for (std::size_t k = t.pels_at.size(); k-- > 1;) {
        if (excess[k] >= lines_for_lead * static_cast<double>(t.width)) {
          t.lead = static_cast<double>(t.pels_at[k] - t.pels_at[0]) / excess[k];
          t.lead_bytes = cps_[k];
          break;
        }
      }
    }
  }

  // Every other width, set aside once it falls behind the references, and
  // paused once it is held.
  void decode_others() {
    std::vector<std::size_t> others;
    for (std::size_t i = 0; i < trials_.size(); ++i) {
      if (!is_reference_[i]) others.push_back(i);
    }
    pruned_ = rules_;
    if (prune_) {
      pruned_.reference_excess = &marks_.excess;
      pruned_.lead_needed = &marks_.needed;
    }
    // Asked to stop at the first size, the usual widths come first: finish
    // each held width at once.
    pruned_.pause_held = prune_ && !options_.stop_at_first;
    if (!stop_) {
      parallel_for(others.size(), plan_.threads, [&](std::size_t j) { run(others[j], pruned_); });
    }
  }

  // The held widths last, the strongest lead first, until one is proved: a
  // stream that two widths reproduce is a blank one, which no width leads
  // on.  The true width of a page is among them; the others are near it
  // (its image sheared by a pel or two a line still codes well) or locked
  // into cheap patterns.
  void finish_held() {
    std::vector<std::size_t> held;
    for (std::size_t i = 0; i < trials_.size(); ++i) {
      if (trials_[i].end == verdict::held) held.push_back(i);
    }
    std::stable_sort(held.begin(), held.end(), [&](std::size_t a, std::size_t b) {
      return trials_[a].lead > trials_[b].lead;
    });
    if (any_proven()) enough_ = true;
    trial_rules finishing = pruned_;
    finishing.pause_held = false;
    finishing.stop = &enough_;
    parallel_for(held.size(), plan_.threads, [&](std::size_t j) { resume(held[j], finishing); });
  }

  // Nothing reproduces the stream.  If one width stood out well ahead of any
  // other, the stream most likely lost its end, and decoding the slow
  // widths again would not help.  If none did, or several alike, the true
  // width may be among the slow ones: a noise-like image is no more
  // compressible than the noise a wrong width decodes, and a page can fall
  // behind while wrong widths lock into cheap patterns.
  void retry_slow() {
    if (!prune_ || stop_ || any_proven()) return;
    std::vector<double> leads;
    for (const trial& t : trials_) {
      if (t.end == verdict::inside_line && stands_out(t)) leads.push_back(t.lead);
    }
    std::sort(leads.rbegin(), leads.rend());
    const bool one_stood_out = leads.size() == 1 || (leads.size() > 1 && leads[0] >= 2 * leads[1]);
    if (one_stood_out) return;
    std::vector<std::size_t> slow;
    for (std::size_t i = 0; i < trials_.size(); ++i) {
      if (trials_[i].end == verdict::slow) slow.push_back(i);
    }
    counts_.second_pass = !slow.empty();
    {
      const std::lock_guard<std::mutex> lock(progress_mutex_);
      total_ += slow.size();
    }
    parallel_for(slow.size(), plan_.threads, [&](std::size_t j) { run(slow[j], rules_); });
  }

  // The proved sizes, best first; failing those, the likeliest readings of
  // a stream that lost its end.
  std::vector<size_candidate> results() {
    count_verdicts(trials_, counts_);
    std::vector<size_candidate> found = proved_candidates(trials_);
    if (found.empty()) found = partial_candidates(trials_, prune_);
    return found;
  }

 private:
  bool any_proven() const {
    return std::any_of(trials_.begin(), trials_.end(),
                       [](const trial& t) { return !t.proven.empty(); });
  }

  // Progress: one call per width, serialized; a false answer stops the search.
  void report_progress() {
    if (!options_.progress) return;
    const std::lock_guard<std::mutex> lock(progress_mutex_);
    ++done_;
    if (!stop_.load(std::memory_order_relaxed) && !options_.progress(done_, total_)) {
      counts_.stopped = true;
      stop_ = true;
      enough_ = true;
    }
  }

  void run(std::size_t i, const trial_rules& rules) {
    trial& t = trials_[i];
    t = trial{};
    t.width = plan_.widths[i];
    if (!stop_.load(std::memory_order_relaxed)) run_trial(stream_, rules, t);
    if (options_.stop_at_first && !t.proven.empty()) stop_ = enough_ = true;
    if (t.end != verdict::held) report_progress();
  }

  // Goes on with a held width, unless one is proved already.
  void resume(std::size_t i, const trial_rules& rules) {
    trial& t = trials_[i];
    if (enough_.load(std::memory_order_relaxed)) {
      t.end = verdict::stopped;
      t.progress.reset();
    } else {
      run_trial(stream_, rules, t);
    }
    if (!t.proven.empty()) enough_ = true;
    if (options_.stop_at_first && !t.proven.empty()) stop_ = true;
    report_progress();
  }

  std::span<const std::uint8_t> stream_;
  const size_search_options& options_;
  const search_plan& plan_;
  size_search_stats& counts_;
  const std::vector<std::int64_t> cps_;
  const bool prune_;
  std::atomic<bool> stop_{false};
  // Stops the held widths too: set with `stop_`, and once one held width is proved.
  std::atomic<bool> enough_{false};
  std::mutex progress_mutex_;
  std::size_t done_ = 0;
  std::size_t total_;
  std::vector<trial> trials_;
  std::vector<std::size_t> references_;
  std::vector<bool> is_reference_;
  reference_marks marks_;
  trial_rules rules_;   // decode to the end
  trial_rules pruned_;  // set aside the slow, pause the held
};

}  // namespace

std::vector<size_candidate> find_size(std::span<const std::uint8_t> stream,
                                      const size_search_options& options,
                                      size_search_stats* stats) {
  const auto start = std::chrono::steady_clock::now();
  const search_plan plan = plan_search(stream, options);
  size_search_stats counts;
  counts.threads = plan.threads;
  std::vector<size_candidate> found;
  if (stream.size() >= 2) {
    size_search search(stream, options, plan, counts);
    search.decode_references();
    search.decode_others();
    search.finish_held();
    search.retry_slow();
    found = search.results();
  }
  counts.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (stats != nullptr) *stats = counts;
  return found;
}

}  // namespace abic
