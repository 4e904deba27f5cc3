// What the benchmark's tables share: the nets and their made-up data, training runs continued
// slice after slice so that variants take turns within a repetition, statistics of ratios
// taken per repetition, and the processor and cores the run has.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/network.hpp"
#include "engine/trainer.hpp"

namespace synova::bench {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start);

struct net_case {
  const char* name;
  std::vector<int> sizes;  // without bias nodes
  std::vector<int> widths() const;
  long connections() const;  // weights of a pair, the bias weights included
};

struct data_set {
  std::vector<float> pairs;  // inputs then targets, pair after pair
  int count = 0;
  int inputs = 0;
  int outputs = 0;
  long connections = 0;
  const float* pair(int p) const {
    return pairs.data() + static_cast<std::size_t>(p) * static_cast<std::size_t>(inputs + outputs);
  }
};

data_set make_data(const net_case& c, std::mt19937& rng);
std::vector<std::vector<float>> initial_weights(const net_case& c, std::mt19937& rng);

constexpr float learning_rate = 0.25f;

// Each measurement takes measure_seconds in all, in slices spread over the repetition: a
// change in the shared machine's speed then falls on every variant alike.
constexpr double measure_seconds = 0.12;
constexpr int slices = 6;

// One variant's training run, continued from slice to slice: each call runs one slice and
// returns its rate in pairs per second.
using training_run = std::function<double()>;

training_run reference_run(const net_case& c, const data_set& d, const std::vector<std::vector<float>>& w);
// A trainer with the options on a network of the case's weights; polled: the keyboard tested
// before every pair, as the training run does. Each slice first trains for warm_up seconds
// untimed: cores left idle by the slices before take some milliseconds to come up to speed
// on a virtual machine, which a long training run never sees.
training_run engine_run(const net_case& c, const data_set& d, const std::vector<std::vector<float>>& w,
                        const trainer_options& options, bool polled = false, double warm_up = 0.0);
// The same trainer driven by the pass loop, as every face trains: pass after pass over the set,
// the pass's measures kept.
training_run pass_loop_run(const net_case& c, const data_set& d, const std::vector<std::vector<float>>& w,
                           const trainer_options& options);
#ifdef SYNOVA_BENCH_FANN
training_run fann_run(const net_case& c, const data_set& d);
#endif

// A network of the case's shape and weights, released with the holder.
class bench_network {
 public:
  bench_network(const net_case& c, const std::vector<std::vector<float>>& w);
  ~bench_network();
  bench_network(const bench_network&) = delete;
  bench_network& operator=(const bench_network&) = delete;
  network& get() { return n_; }

 private:
  network n_;
};

// Runs the variants' slices in turns; returns each one's mean rate.
std::vector<double> interleaved(std::vector<training_run>& runs);

struct stats {
  double median, low, high;
};
stats summarise(std::vector<double> v);
std::vector<double> ratios(const std::vector<double>& numerators, const std::vector<double>& denominators);
std::string stats_text(const stats& s, const char* format = "%.2f");

// The processor's name and the vector units the paths need, and the cores this process may
// run on, the one it runs on first.
std::string processor_description();
std::vector<int> usable_cores();
void pin_to(int core);
// The `count` cores of the given that were idlest over the last half second, idlest first.
std::vector<int> idlest_cores(const std::vector<int>& cores, std::size_t count);
void allow_cores(const std::vector<int>& cores);  // the calling thread may run on any of them

}  // namespace synova::bench
