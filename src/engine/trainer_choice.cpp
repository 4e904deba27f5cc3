#include "engine/trainer_choice.hpp"

#include <algorithm>
#include <cfenv>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <tuple>
#include <vector>

#include "engine/cores.hpp"
#include "engine/trainer_planned.hpp"
#include "engine/transfer.hpp"

namespace synova {

namespace {

using clock_type = std::chrono::steady_clock;

// Each candidate is timed over this long in each of `rounds` rounds, the candidates taking
// turns, and its least time per pair counts: the one the rest of the machine disturbed least.
// Thread counts take longer turns: a team's cores, idle between its turns, take a while to
// come up to speed (on a virtual machine most of all).
constexpr double path_round_seconds = 500e-6;
constexpr double count_round_seconds = 2e-3;
constexpr int rounds = 7;

// Sharing a pair's work costs a few microseconds of waiting per pair: below this time per
// pair on one thread, more threads cannot pay.
constexpr double least_time_to_share = 8e-6;

// A network of the shape with small made-up weights, and made-up pairs that miss their
// targets, so that every pair is a whole step.
class scratch_network {
 public:
  explicit scratch_network(const std::vector<int>& widths) {
    n_.N = static_cast<int>(widths.size());
    n_.nodes_in_layer = widths;
    create_architecture(n_);
    create_transfers_derivatives(n_);
    std::mt19937 rng(1);
    for (std::size_t l = 0; l + 1 < widths.size(); ++l) {
      const float spread = 1.0f / static_cast<float>(widths[l]);
      std::uniform_real_distribution<float> weight(-spread, spread);
      matrix* w = n_.W[l];
      for (int e = 0; e < w->Rows * w->Cols; ++e) w->Matrix[0][e] = weight(rng);
    }
    n_.beta = 0.1f;
    n_.epsilon = 0.0f;
    pair_size_ = static_cast<std::size_t>(widths.front() - 1 + widths.back());
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    pairs_.resize(pair_size_ * pair_count);
    for (float& v : pairs_) v = value(rng);
  }
  ~scratch_network() { remove_network(n_); }
  scratch_network(const scratch_network&) = delete;
  scratch_network& operator=(const scratch_network&) = delete;

  network& get() { return n_; }

  // Trains `count` pairs; returns the seconds per pair.
  double time_pairs(planned_trainer& t, long count) {
    const auto start = clock_type::now();
    for (long i = 0; i < count; ++i) {
      t.train_pair(pairs_.data() + next_ * pair_size_);
      next_ = (next_ + 1) % pair_count;
    }
    return std::chrono::duration<double>(clock_type::now() - start).count() / static_cast<double>(count);
  }

 private:
  static constexpr std::size_t pair_count = 8;
  network n_;
  std::vector<float> pairs_;
  std::size_t pair_size_ = 0;
  std::size_t next_ = 0;
};

// The least seconds per pair of each candidate, by rounds in turn. Each turn starts with a
// few pairs untimed, which wake the candidate's threads and bring its weights into their
// caches; between its turns a candidate's threads rest, so that they take no core from the
// others'.
std::vector<double> least_times(scratch_network& scratch, const std::vector<trainer_plan>& candidates,
                                double round_seconds) {
  std::vector<double> least(candidates.size(), HUGE_VAL);
  std::vector<std::unique_ptr<planned_trainer>> kept(candidates.size());
  std::vector<long> count(candidates.size(), 0);
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t c = 0; c < candidates.size(); ++c) {
      // Far slower than the best after two rounds: out of the running.
      if (round >= 2 && least[c] > 1.5 * *std::min_element(least.begin(), least.end())) {
        kept[c].reset();
        continue;
      }
      if (!kept[c]) kept[c] = std::make_unique<planned_trainer>(scratch.get(), candidates[c]);
      planned_trainer& t = *kept[c];
      if (count[c] == 0) {
        const double first = scratch.time_pairs(t, 1);
        count[c] = std::clamp(static_cast<long>(round_seconds / first), 1L, 100000L);
      }
      scratch.time_pairs(t, std::max(1L, count[c] / 4));
      least[c] = std::min(least[c], scratch.time_pairs(t, count[c]));
      t.rest();
    }
  }
  return least;
}

// A candidate: the path on that many threads (one unless it is a vector path), sharing as
// trainers do by default.
trainer_plan one_of(kernel_path path, int threads) {
  return {.path = path,
          .threads = is_vector_path(path) ? std::min(threads, most_threads) : 1,
          .shared_from = default_shared_from,
          .cores = {}};
}

kernel_path fastest_path(scratch_network& scratch, double& seconds) {
  std::vector<trainer_plan> candidates;
  // The plain path is the scalar path's operations one by one: never faster.
  for (kernel_path p : all_paths)
    if (p != kernel_path::plain && path_available(p)) candidates.push_back(one_of(p, 1));
  if (candidates.empty()) return kernel_path::plain;
  const std::vector<double> least = least_times(scratch, candidates, path_round_seconds);
  const auto best = static_cast<std::size_t>(std::min_element(least.begin(), least.end()) - least.begin());
  seconds = least[best];
  return candidates[best].path;
}

// One thread unless more are at least a quarter faster: a count timed as faster on a busy
// machine can be slower a moment later, and waits on the others cost the most when it is.
int fastest_count(scratch_network& scratch, kernel_path path) {
  std::vector<trainer_plan> candidates = {one_of(path, 1)};
  const int cores = cores_available();
  for (int threads = 2; threads <= cores; threads = threads * 2 <= cores || threads == cores ? threads * 2 : cores)
    candidates.push_back(one_of(path, threads));
  if (candidates.size() == 1) return 1;  // one core: nothing to choose between
  const std::vector<double> least = least_times(scratch, candidates, count_round_seconds);
  std::size_t best = 0;
  for (std::size_t c = 1; c < candidates.size(); ++c)
    if (least[c] < least[best] && least[c] < 0.75 * least[0]) best = c;
  return candidates[best].threads;
}

// The path and thread count chosen.
struct choice {
  kernel_path path;
  int threads;
};

// Choices made, by shape, the widest path available and what was asked.
using choice_key = std::tuple<std::vector<int>, kernel_path, std::optional<kernel_path>, int>;
std::mutex choices_lock;
std::map<choice_key, choice>& choices() {
  static std::map<choice_key, choice> made;
  return made;
}

choice measured_choice(const network& n, std::optional<kernel_path> path, bool count_wanted) {
  scratch_network scratch(n.nodes_in_layer);
  double seconds = 0.0;
  const kernel_path chosen = path ? *path : fastest_path(scratch, seconds);
  if (!count_wanted || !is_vector_path(chosen)) return {chosen, 1};
  if (!path) {
    if (seconds < least_time_to_share) return {chosen, 1};
  } else {
    planned_trainer t(scratch.get(), one_of(chosen, 1));
    scratch.time_pairs(t, 1);
    if (scratch.time_pairs(t, 4) < least_time_to_share) return {chosen, 1};
  }
  return {chosen, fastest_count(scratch, chosen)};
}

choice choose(const network& n, std::optional<kernel_path> path, int threads) {
  if (!path) path = forced_path();
  if (path && !path_available(*path)) path = kernel_path::plain;
  const bool count_wanted = threads < 1;
  if (path && (!is_vector_path(*path) || !count_wanted))
    return {*path, is_vector_path(*path) ? std::min(threads, most_threads) : 1};

  const choice_key key{n.nodes_in_layer, selected_path(), path, count_wanted ? 0 : threads};
  const std::lock_guard<std::mutex> hold(choices_lock);
  if (const auto found = choices().find(key); found != choices().end()) return found->second;
  // The timing leaves the caller's floating-point flags as they were; a network that cannot
  // be had twice takes the widest path on one thread.
  std::fenv_t caller;
  std::fegetenv(&caller);
  std::optional<choice> measured;
  try {
    measured = measured_choice(n, path, count_wanted);
  } catch (...) {
    measured.reset();
  }
  std::fesetenv(&caller);
  choice c = measured.value_or(choice{path ? *path : selected_path(), 1});
  if (!count_wanted && is_vector_path(c.path)) c.threads = std::min(threads, most_threads);
  choices().emplace(key, c);
  return c;
}

}  // namespace

trainer_plan plan_for(const network& n, const trainer_options& options) {
  const choice c = choose(n, options.path, options.threads);
  return {.path = c.path, .threads = c.threads, .shared_from = options.shared_from, .cores = options.cores};
}

kernel_path path_for(const network& n) { return plan_for(n, options_for(1)).path; }

}  // namespace synova
