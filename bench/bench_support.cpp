/*
 * Makes data and starting weights for a net, then wraps each way of training it in a closure that
 * trains for one slice per call and returns its rate. The closures share ownership of their
 * networks but hold the data set by reference, so the data must outlive them. Taking the closures
 * in turns gives a mean rate per variant, and the statistics helpers turn rates gathered over
 * repetitions into medians and ratios. The rest reads the processor's description from the system,
 * ranks cores by idleness and sets which cores the calling thread may use.
 */
#include "bench_support.hpp"

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/transfer.hpp"
#include "reference/reference.hpp"
#include "dialogue/key_poll.hpp"
#include "training/pass_loop.hpp"

#ifdef SYNOVA_BENCH_FANN
#include <floatfann.h>
#endif

namespace synova::bench {

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Adds one bias node to each layer except the last, so sizes {2, 3, 1} become widths {3, 4, 1}.
std::vector<int> net_case::widths() const {
  std::vector<int> w;
  for (std::size_t i = 0; i < sizes.size(); ++i) w.push_back(sizes[i] + (i + 1 < sizes.size() ? 1 : 0));
  return w;
}

long net_case::connections() const {
  const auto w = widths();
  long c = 0;
  // Counts whole matrices between neighbouring widths, the weights into the next layer's bias node
  // included: {3, 4, 1} gives 3*4 + 4*1 = 16. The cast widens the product to long before it is
  // formed.
  for (std::size_t i = 0; i + 1 < w.size(); ++i) c += static_cast<long>(w[i]) * w[i + 1];
  return c;
}

// Picks the set by the net's shape: exclusive or for 2-3-1, the eight one-hot patterns for a
// three-layer net with 8 inputs and 8 outputs, random pairs for the rest. The two fixed sets draw
// nothing from rng, so what a later caller draws depends on the case.
data_set make_data(const net_case& c, std::mt19937& rng) {
  data_set d;
  d.connections = c.connections();
  d.inputs = c.sizes.front();
  d.outputs = c.sizes.back();
  if (c.sizes == std::vector<int>{2, 3, 1}) {
    // Each group of three is two inputs and a target: 0,0 gives 0; 0,1 gives 1; 1,0 gives 1; 1,1
    // gives 0.
    d.pairs = {0, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0};
    d.count = 4;
    return d;
  }
  if (d.inputs == d.outputs && c.sizes.size() == 3 && d.inputs == 8) {
    for (int p = 0; p < 8; ++p) {
      for (int r = 0; r < 8; ++r) d.pairs.push_back(r == p ? 1.0f : 0.0f);
      // The target repeats the input pattern, so the net has to reproduce its input.
      for (int r = 0; r < 8; ++r) d.pairs.push_back(r == p ? 1.0f : 0.0f);
    }
    d.count = 8;
    return d;
  }
  std::uniform_real_distribution<float> input(0.0f, 1.0f);
  std::uniform_int_distribution<int> label(0, d.outputs - 1);
  d.count = 256;
  for (int p = 0; p < d.count; ++p) {
    for (int r = 0; r < d.inputs; ++r) d.pairs.push_back(input(rng));
    // The label is drawn without regard to the inputs: the set serves to time training, and holds
    // no rule to learn. The target is 1 at the label and 0 elsewhere.
    const int l = label(rng);
    for (int r = 0; r < d.outputs; ++r) d.pairs.push_back(r == l ? 1.0f : 0.0f);
  }
  return d;
}

// Returns one flat matrix per pair of neighbouring layers, sized by the widths with bias nodes.
// The caller can hand the same result to several variants so that they start alike.
std::vector<std::vector<float>> initial_weights(const net_case& c, std::mt19937& rng) {
  const auto w = c.widths();
  std::vector<std::vector<float>> weights;
  for (std::size_t i = 0; i + 1 < w.size(); ++i) {
    // Scaled by fan-in so that units start away from saturation whatever the width.
    const float spread = 1.0f / static_cast<float>(std::max(1, w[i] / 4));
    // The division by 4 is in integers: a width of 785 gives 196 and weights within about 0.0051
    // of zero, while a width of 3 gives 0, which the maximum raises to 1 to keep the spread
    // finite.
    std::uniform_real_distribution<float> u(-spread, spread);
    std::vector<float> m(static_cast<std::size_t>(w[i]) * static_cast<std::size_t>(w[i + 1]));
    for (float& v : m) v = u(rng);
    weights.push_back(std::move(m));
  }
  return weights;
}

namespace {

// Continues a run over the set from pair next_pair for about a slice; returns pairs per
// second. The clock is read after about 64k connection-updates, so that it costs nothing
// measurable and a slice of a large net ends on time.
template <typename Train>
double pairs_per_second(const data_set& d, int& next_pair, Train&& train, double warm_up = 0.0) {
  // With 16 connections this is 4096 pairs between clock readings; above 65536 connections the
  // quotient is 0 and the maximum makes it one pair. The set's connections must be non-zero.
  const long pairs_per_reading = std::max(1L, 65536 / d.connections);
  // Warm-up pairs move next_pair on but stay out of the count and the time. With warm_up at 0 the
  // condition fails at once and nothing is trained here.
  for (const auto warming = clock_type::now(); seconds_since(warming) < warm_up;)
    for (long n = 0; n < pairs_per_reading; ++n) {
      train(d.pair(next_pair));
      if (++next_pair == d.count) next_pair = 0;
    }
  long pairs = 0;
  const auto start = clock_type::now();
  double elapsed = 0.0;
  // The test comes last, so even a slow net trains one full reading before the division. A slice
  // lasts at least 0.12 / 6 = 0.02 seconds, and the rate uses the time really taken.
  do {
    for (long n = 0; n < pairs_per_reading; ++n) {
      train(d.pair(next_pair));
      if (++next_pair == d.count) next_pair = 0;
    }
    pairs += pairs_per_reading;
    elapsed = seconds_since(start);
  } while (elapsed < measure_seconds / slices);
  return static_cast<double>(pairs) / elapsed;
}

// Members are destroyed in reverse order, so the trainer goes before the network it was built on.
// Keep n declared ahead of t.
struct engine_state {
  bench_network n;
  std::optional<trainer> t;
  key_poll keyboard;
  engine_state(const net_case& c, const std::vector<std::vector<float>>& w, const trainer_options& options)
      : n(c, w) {
    t.emplace(n.get(), options);
  }
};

}  // namespace

// The layer count and widths must be set before the create calls, which take them from n_, and the
// weights can be copied only once the matrices exist. Each copy writes a whole matrix through its
// first row, so it relies on the rows lying one after another in memory.
bench_network::bench_network(const net_case& c, const std::vector<std::vector<float>>& w) {
  n_.N = static_cast<int>(c.sizes.size());
  n_.nodes_in_layer = c.widths();
  create_architecture(n_);
  create_transfers_derivatives(n_);
  for (std::size_t i = 0; i < w.size(); ++i) std::copy(w[i].begin(), w[i].end(), n_.W[i]->Matrix[0]);
  n_.beta = learning_rate;
  n_.epsilon = 0.0f;
}

bench_network::~bench_network() { remove_network(n_); }

// Uses the same widths, weights, beta and epsilon as bench_network, so its rate compares with the
// engine's on equal work. A copy of the returned closure would train the same network but keep its
// own place in the set.
training_run reference_run(const net_case& c, const data_set& d, const std::vector<std::vector<float>>& w) {
  auto n = std::make_shared<reference::ref_network>(reference::make_network(c.widths()));
  n->W = w;
  n->beta = learning_rate;
  n->epsilon = 0.0f;
  return [n, &d, next = 0]() mutable {
    return pairs_per_second(d, next, [&](const float* pair) { reference::train_pair(*n, pair); });
  };
}

// Builds the trainer once, outside the timing, and returns one of two closures. The keyboard test
// is chosen here and not inside the loop, so the unpolled variant does not pay even for a branch.
training_run engine_run(const net_case& c, const data_set& d, const std::vector<std::vector<float>>& w,
                        const trainer_options& options, bool polled, double warm_up) {
  auto e = std::make_shared<engine_state>(c, w, options);
  if (!polled)
    return [e, &d, warm_up, next = 0]() mutable {
      const double rate =
          pairs_per_second(d, next, [&](const float* pair) { e->t->train_pair(pair); }, warm_up);
      e->t->rest();  // as a training run ends: the next slice is another trainer's
      return rate;
    };
  e->keyboard.restart();
  return [e, &d, warm_up, next = 0]() mutable {
    const double rate = pairs_per_second(
        d, next,
        [&](const float* pair) {
          if (!e->keyboard.key_pressed()) e->t->train_pair(pair);
        },
        warm_up);
    // The rate is already taken, so the time spent here is not charged to the slice.
    e->t->rest();
    return rate;
  };
}

training_run pass_loop_run(const net_case& c, const data_set& d, const std::vector<std::vector<float>>& w,
                           const trainer_options& options) {
  struct loop_state {
    bench_network n;
    std::optional<trainer> t;
    std::optional<pass_loop> loop;
    loop_state(const net_case& c, const std::vector<std::vector<float>>& w) : n(c, w) {}
  };
  auto s = std::make_shared<loop_state>(c, w);
  s->t.emplace(s->n.get(), options);
  // The loop gets the set's address and count once, here, so d.pairs must be filled beforehand and
  // must not be resized while the run is in use.
  s->loop.emplace(s->n.get(), d.pairs.data(), d.count);
  return [s, &d]() {
    // A tolerance of 0: the loop never converges, and stops only where it is asked to.
    const long pairs_per_reading = std::max(1L, 65536 / d.connections);
    long pairs = 0;
    const auto start = clock_type::now();
    double elapsed = 0.0;
    do {
      // A fresh countdown for each reading: starting at 4, the stop test answers false four times
      // and true on the fifth call. Adding pairs_per_reading below is right as long as the loop
      // asks once before each pair.
      long left = pairs_per_reading;
      s->loop->run(*s->t, [&] { return left-- == 0; }, [] {});
      pairs += pairs_per_reading;
      elapsed = seconds_since(start);
    } while (elapsed < measure_seconds / slices);
    s->t->rest();
    return static_cast<double>(pairs) / elapsed;
  };
}

#ifdef SYNOVA_BENCH_FANN
// Takes the sizes without bias nodes, since FANN adds its own. The weights are FANN's random ones,
// so this run shares the shape, data and learning rate with the others but not the starting point.
training_run fann_run(const net_case& c, const data_set& d) {
  std::vector<unsigned int> layers(c.sizes.begin(), c.sizes.end());
  std::shared_ptr<fann> ann(fann_create_standard_array(static_cast<unsigned int>(layers.size()), layers.data()),
                            fann_destroy);
  fann_set_activation_function_hidden(ann.get(), FANN_SIGMOID);
  fann_set_activation_function_output(ann.get(), FANN_SIGMOID);
  // FANN's sigmoid multiplies its argument by twice the steepness, so 0.5 gives the plain logistic
  // function.
  fann_set_activation_steepness_hidden(ann.get(), 0.5f);
  fann_set_activation_steepness_output(ann.get(), 0.5f);
  fann_set_training_algorithm(ann.get(), FANN_TRAIN_INCREMENTAL);
  fann_set_learning_momentum(ann.get(), 0.0f);
  fann_set_learning_rate(ann.get(), learning_rate);
  fann_randomize_weights(ann.get(), -0.5f, 0.5f);
  return [ann, &d, next = 0]() mutable {
    return pairs_per_second(d, next, [&](const float* pair) {
      // The targets follow the inputs directly within a pair. The casts only fit FANN's non-const
      // parameters.
      fann_train(ann.get(), const_cast<float*>(pair), const_cast<float*>(pair + d.inputs));
    });
  };
}
#endif

// The outer loop is over slices, so two runs go A, B, A, B and not all of A first. The result
// averages the slice rates, each slice weighing the same.
std::vector<double> interleaved(std::vector<training_run>& runs) {
  std::vector<double> total(runs.size(), 0.0);
  for (int slice = 0; slice < slices; ++slice)
    for (std::size_t v = 0; v < runs.size(); ++v) total[v] += runs[v]();
  for (double& t : total) t /= slices;
  return total;
}

// Takes a copy because it sorts. An odd count gives the middle value, an even one the mean of the
// middle two: 1, 2, 3, 10 gives 2.5. An empty list gives zeros.
stats summarise(std::vector<double> v) {
  if (v.empty()) return {0.0, 0.0, 0.0};
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
  return {median, v.front(), v.back()};
}

// Divides entry by entry, so both lists must be in the same repetition order; extra entries of the
// longer one are dropped.
std::vector<double> ratios(const std::vector<double>& numerators, const std::vector<double>& denominators) {
  std::vector<double> r;
  for (std::size_t k = 0; k < numerators.size() && k < denominators.size(); ++k)
    r.push_back(numerators[k] / denominators[k]);
  return r;
}

// The format must take exactly one double. With "%.2f", a median of 1.5 between 1.4 and 1.62 reads
// "1.50 [1.40, 1.62]".
std::string stats_text(const stats& s, const char* format) {
  char a[32], b[32], c[32];
  std::snprintf(a, sizeof a, format, s.median);
  std::snprintf(b, sizeof b, format, s.low);
  std::snprintf(c, sizeof c, format, s.high);
  return std::string(a) + " [" + b + ", " + c + "]";
}

std::string processor_description() {
  std::ifstream info("/proc/cpuinfo");
  std::string line, name = "unknown processor", family, model;
  while (std::getline(info, line)) {
    // Skips the colon and the space after it.
    const auto value = [&] { return line.substr(line.find(':') + 2); };
    if (line.rfind("model name", 0) == 0 && name == "unknown processor") name = value();
    if (line.rfind("cpu family", 0) == 0 && family.empty()) family = value();
    // The tab keeps the "model name" line from matching. As with the other two fields, the first
    // value found is kept, so the later processors' entries change nothing.
    if (line.rfind("model\t", 0) == 0 && model.empty()) model = value();
  }
  std::string units;
  for (kernel_path p : {kernel_path::avx2, kernel_path::avx512})
    units += std::string(", ") + path_name(p) + (path_available(p) ? " yes" : " no");
  return name + " (family " + family + ", model " + model + ")" + units;
}

// Reads the calling thread's present mask, so call it before pin_to narrows that to one core. If
// the mask cannot be read, the current core alone is returned.
std::vector<int> usable_cores() {
  cpu_set_t set;
  std::vector<int> cores;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return {sched_getcpu()};
  const int first = sched_getcpu();
  if (first >= 0 && CPU_ISSET(first, &set)) cores.push_back(first);
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set) && c != first) cores.push_back(c);
  return cores;
}

// Blocks for half a second between two readings of counters that only accumulate, and ranks the
// cores by the difference. Cores absent from either reading are passed over, so fewer than count
// may come back.
std::vector<int> idlest_cores(const std::vector<int>& cores, std::size_t count) {
  const auto idle_times = [] {
    std::vector<std::pair<long long, long long>> times;  // idle, total, by core
    std::ifstream stat("/proc/stat");
    std::string line;
    while (std::getline(stat, line)) {
      // Keeps "cpu0", "cpu1" and so on; the summary line has a space after "cpu" and is skipped.
      if (line.rfind("cpu", 0) != 0 || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
      std::istringstream fields(line.substr(3));
      long long core = 0, value = 0, total = 0, idle = 0;
      fields >> core;
      for (int field = 0; fields >> value; ++field) {
        total += value;
        // The fields run user, nice, system, idle, so the fourth is the idle time.
        if (field == 3) idle = value;
      }
      if (static_cast<std::size_t>(core) >= times.size()) times.resize(static_cast<std::size_t>(core) + 1);
      times[static_cast<std::size_t>(core)] = {idle, total};
    }
    return times;
  };
  const auto before = idle_times();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto after = idle_times();
  std::vector<std::pair<double, int>> by_idleness;
  for (const int c : cores) {
    const auto k = static_cast<std::size_t>(c);
    if (k >= before.size() || k >= after.size()) continue;
    const double total = static_cast<double>(after[k].second - before[k].second);
    // If idle time grew by 40 ticks of 50, the share is 0.8. A core whose counters did not move
    // gets 0 and ranks as busy.
    const double idle = total > 0 ? static_cast<double>(after[k].first - before[k].first) / total : 0.0;
    // Negated so that the ascending sort puts the idlest first; equal shares fall to the lower
    // core number.
    by_idleness.push_back({-idle, c});
  }
  std::sort(by_idleness.begin(), by_idleness.end());
  std::vector<int> chosen;
  for (std::size_t i = 0; i < by_idleness.size() && chosen.size() < count; ++i) chosen.push_back(by_idleness[i].second);
  return chosen;
}

// Applies to the calling thread; threads it starts afterwards inherit the one-core mask.
void pin_to(int core) {
  cpu_set_t only;
  CPU_ZERO(&only);
  CPU_SET(core, &only);
  sched_setaffinity(0, sizeof only, &only);
}

// Replaces the mask and does not add to it, so it can widen again what pin_to narrowed.
void allow_cores(const std::vector<int>& cores) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (const int c : cores) CPU_SET(c, &set);
  sched_setaffinity(0, sizeof set, &set);
}

}  // namespace synova::bench
