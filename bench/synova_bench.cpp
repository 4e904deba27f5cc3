// One run, interleaved and repeated: training pairs per second and connection-updates per
// second for several nets, for the plain reference, the engine's paths and FANN; ratios are
// taken within each repetition and reported as median [min, max].
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/forward.hpp"
#include "engine/network.hpp"
#include "files/number_stream.hpp"
#include "files/safe_save.hpp"
#include "propagation/propagate.hpp"
#include "training/key_poll.hpp"
#include "engine/trainer.hpp"
#include "engine/transfer.hpp"
#include "reference/reference.hpp"

#ifdef SYNOVA_BENCH_FANN
#include <floatfann.h>
#endif

namespace {

using clock_type = std::chrono::steady_clock;

struct net_case {
  const char* name;
  std::vector<int> sizes;  // without bias nodes
  std::vector<int> widths() const {
    std::vector<int> w;
    for (std::size_t i = 0; i < sizes.size(); ++i) w.push_back(sizes[i] + (i + 1 < sizes.size() ? 1 : 0));
    return w;
  }
  long connections() const {
    const auto w = widths();
    long c = 0;
    for (std::size_t i = 0; i + 1 < w.size(); ++i) c += static_cast<long>(w[i]) * w[i + 1];
    return c;
  }
};

struct data_set {
  std::vector<float> pairs;  // inputs then targets, pair after pair
  int count = 0;
  int inputs = 0;
  int outputs = 0;
  long connections = 0;  // of the net it trains, bias weights included
  const float* pair(int p) const { return pairs.data() + static_cast<std::size_t>(p) * static_cast<std::size_t>(inputs + outputs); }
};

data_set make_data(const net_case& c, std::mt19937& rng) {
  data_set d;
  d.connections = c.connections();
  d.inputs = c.sizes.front();
  d.outputs = c.sizes.back();
  if (c.sizes == std::vector<int>{2, 3, 1}) {
    d.pairs = {0, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0};
    d.count = 4;
    return d;
  }
  if (d.inputs == d.outputs && c.sizes.size() == 3 && d.inputs == 8) {
    for (int p = 0; p < 8; ++p) {
      for (int r = 0; r < 8; ++r) d.pairs.push_back(r == p ? 1.0f : 0.0f);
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
    const int l = label(rng);
    for (int r = 0; r < d.outputs; ++r) d.pairs.push_back(r == l ? 1.0f : 0.0f);
  }
  return d;
}

std::vector<std::vector<float>> initial_weights(const net_case& c, std::mt19937& rng) {
  const auto w = c.widths();
  std::vector<std::vector<float>> weights;
  for (std::size_t i = 0; i + 1 < w.size(); ++i) {
    // Scaled by fan-in so that units start away from saturation whatever the width.
    const float spread = 1.0f / static_cast<float>(std::max(1, w[i] / 4));
    std::uniform_real_distribution<float> u(-spread, spread);
    std::vector<float> m(static_cast<std::size_t>(w[i]) * static_cast<std::size_t>(w[i + 1]));
    for (float& v : m) v = u(rng);
    weights.push_back(std::move(m));
  }
  return weights;
}

constexpr float learning_rate = 0.25f;
// Each measurement takes measure_seconds in all, in slices spread over the repetition: a
// change in the shared machine's speed then falls on every variant alike.
constexpr double measure_seconds = 0.12;
constexpr int slices = 6;
constexpr double slice_seconds = measure_seconds / slices;

// Continues a run over the set from pair next_pair, pair after pair, for about slice_seconds;
// returns pairs per second. The clock is read after about 64k connection-updates, so that it
// costs nothing measurable and a slice of a large net ends on time.
template <typename Train>
double pairs_per_second(const data_set& d, int& next_pair, Train&& train) {
  const long pairs_per_reading = std::max(1L, 65536 / d.connections);
  long pairs = 0;
  const auto start = clock_type::now();
  double elapsed = 0.0;
  do {
    for (long n = 0; n < pairs_per_reading; ++n) {
      train(d.pair(next_pair));
      if (++next_pair == d.count) next_pair = 0;
    }
    pairs += pairs_per_reading;
    elapsed = std::chrono::duration<double>(clock_type::now() - start).count();
  } while (elapsed < slice_seconds);
  return static_cast<double>(pairs) / elapsed;
}

// One variant's training run, continued from slice to slice of a repetition: its network, and
// its place in the set, persist between its slices. Each call runs one slice and returns its
// rate.
using training_run = std::function<double()>;

training_run reference_run(const net_case& c, const data_set& d, const std::vector<std::vector<float>>& w) {
  auto n = std::make_shared<synova::reference::ref_network>(synova::reference::make_network(c.widths()));
  n->W = w;
  n->beta = learning_rate;
  n->epsilon = 0.0f;
  return [n, &d, next = 0]() mutable {
    return pairs_per_second(d, next, [&](const float* pair) { synova::reference::train_pair(*n, pair); });
  };
}

// A network of the case's shape with the given weights, and a trainer on it.
struct engine_state {
  synova::network n;
  std::optional<synova::trainer> t;
  synova::key_poll keyboard;
  engine_state(const net_case& c, const std::vector<std::vector<float>>& w, std::optional<synova::kernel_path> path) {
    n.N = static_cast<int>(c.sizes.size());
    n.nodes_in_layer = c.widths();
    synova::create_architecture(n);
    synova::create_transfers_derivatives(n);
    for (std::size_t i = 0; i < w.size(); ++i) std::copy(w[i].begin(), w[i].end(), n.W[i]->Matrix[0]);
    n.beta = learning_rate;
    n.epsilon = 0.0f;
    t.emplace(n, path ? *path : synova::path_for(n));
  }
  ~engine_state() {
    t.reset();
    synova::remove_network(n);
  }
  engine_state(const engine_state&) = delete;
  engine_state& operator=(const engine_state&) = delete;
};

// path: nullopt for the trainer's own choice for this network.
training_run engine_run(const net_case& c, const data_set& d, const std::vector<std::vector<float>>& w,
                        std::optional<synova::kernel_path> path) {
  auto e = std::make_shared<engine_state>(c, w, path);
  return [e, &d, next = 0]() mutable {
    return pairs_per_second(d, next, [&](const float* pair) { e->t->train_pair(pair); });
  };
}

// The engine as the training run drives it: the keyboard tested before every pair.
training_run engine_polled_run(const net_case& c, const data_set& d, const std::vector<std::vector<float>>& w) {
  auto e = std::make_shared<engine_state>(c, w, std::nullopt);
  e->keyboard.restart();
  return [e, &d, next = 0]() mutable {
    return pairs_per_second(d, next, [&](const float* pair) {
      if (!e->keyboard.key_pressed()) e->t->train_pair(pair);
    });
  };
}

#ifdef SYNOVA_BENCH_FANN
training_run fann_run(const net_case& c, const data_set& d) {
  std::vector<unsigned int> layers(c.sizes.begin(), c.sizes.end());
  std::shared_ptr<fann> ann(fann_create_standard_array(static_cast<unsigned int>(layers.size()), layers.data()),
                            fann_destroy);
  fann_set_activation_function_hidden(ann.get(), FANN_SIGMOID);
  fann_set_activation_function_output(ann.get(), FANN_SIGMOID);
  fann_set_activation_steepness_hidden(ann.get(), 0.5f);
  fann_set_activation_steepness_output(ann.get(), 0.5f);
  fann_set_training_algorithm(ann.get(), FANN_TRAIN_INCREMENTAL);
  fann_set_learning_momentum(ann.get(), 0.0f);
  fann_set_learning_rate(ann.get(), learning_rate);
  fann_randomize_weights(ann.get(), -0.5f, 0.5f);
  return [ann, &d, next = 0]() mutable {
    return pairs_per_second(d, next, [&](const float* pair) {
      fann_train(ann.get(), const_cast<float*>(pair), const_cast<float*>(pair + d.inputs));
    });
  };
}
#endif

struct stats {
  double median, low, high;
};

stats summarise(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
  return {median, v.front(), v.back()};
}

// ---- File work: training-set load and propagation, against plain stdio loops ----

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

std::string write_numbers_file(const std::string& path, int rows, int per_row, std::mt19937& rng) {
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  FILE* f = std::fopen(path.c_str(), "w");
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < per_row; ++c) std::fprintf(f, "%f ", static_cast<double>(value(rng)));
    std::fputc('\n', f);
  }
  std::fclose(f);
  return path;
}

long file_size(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fclose(f);
  return size;
}

// Reads every number of the file as a training set load does; returns the count.
long load_with_stream(const std::string& path, std::vector<float>& block) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  synova::number_stream numbers(fd);
  long count = 0;
  while (count < static_cast<long>(block.size()) && numbers.read_real(block[static_cast<std::size_t>(count)])) ++count;
  ::close(fd);
  return count;
}

long load_with_fscanf(const std::string& path, std::vector<float>& block) {
  FILE* f = std::fopen(path.c_str(), "r");
  long count = 0;
  while (count < static_cast<long>(block.size()) && std::fscanf(f, "%f ", &block[static_cast<std::size_t>(count)]) == 1)
    ++count;
  std::fclose(f);
  return count;
}

void propagate_with_program(synova::network& n, const std::string& in, const std::string& out) {
  const int fd = ::open(in.c_str(), O_RDONLY);
  synova::number_stream observations(fd);
  synova::safe_save results;
  results.open(out);
  synova::outfile = &results;
  synova::write_results(n, observations);
  synova::outfile = nullptr;
  results.finish();
  ::close(fd);
}

void propagate_with_stdio(synova::network& n, const std::string& in, const std::string& out) {
  FILE* input = std::fopen(in.c_str(), "r");
  FILE* output = std::fopen(out.c_str(), "w");
  const int inputs = n.nodes_in_layer.front() - 1;
  const int outputs = n.nodes_in_layer.back();
  std::fprintf(output, "%d %d", inputs, outputs);
  float* x = n.X.front()->Matrix[0];
  for (;;) {
    std::fprintf(output, "\n");
    x[0] = 1.0f;
    int read = 1;
    for (int i = 1; i <= inputs && read == 1; ++i) {
      read = std::fscanf(input, "%f ", &x[i]);
      if (read == 1) std::fprintf(output, "%f ", static_cast<double>(x[i]));
    }
    if (read != 1) break;
    synova::forward_propagate(n);
    std::fprintf(output, "         ");
    for (int i = 0; i < outputs; ++i) std::fprintf(output, "%f ", static_cast<double>(n.X.back()->Matrix[i][0]));
  }
  std::fclose(input);
  std::fclose(output);
}

// Peak resident memory added by propagating the file, measured in a child process, in KiB.
long propagation_memory_kib(synova::network& n, const std::string& in, const std::string& out) {
  int link[2];
  if (::pipe(link) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    propagate_with_program(n, in, out);
    ::getrusage(RUSAGE_SELF, &after);
    const long grown = after.ru_maxrss - before.ru_maxrss;
    if (::write(link[1], &grown, sizeof grown) != sizeof grown) ::_exit(1);
    ::_exit(0);
  }
  long grown = -1;
  if (::read(link[0], &grown, sizeof grown) != sizeof grown) grown = -1;
  ::waitpid(child, nullptr, 0);
  ::close(link[0]);
  ::close(link[1]);
  return grown;
}

void bench_files(int repetitions) {
  char dir_template[] = "/tmp/synova-bench-XXXXXX";
  const std::string dir = ::mkdtemp(dir_template);
  std::mt19937 rng(99);
  // A training set of 3000 pairs of a 784-input, 10-output network, one pair per line.
  const std::string set_path = write_numbers_file(dir + "/set.txt", 3000, 794, rng);
  const long set_bytes = file_size(set_path);
  std::vector<float> block(3000 * 794);

  // Observations for a 64-32-10 network, and a file ten times smaller for the memory check.
  const std::string obs_path = write_numbers_file(dir + "/obs.txt", 40000, 64, rng);
  const std::string small_path = write_numbers_file(dir + "/small.txt", 4000, 64, rng);
  synova::network n;
  n.N = 3;
  n.nodes_in_layer = {65, 33, 10};
  synova::create_architecture(n);
  synova::create_transfers_derivatives(n);
  std::uniform_real_distribution<float> weight(-0.2f, 0.2f);
  for (std::size_t i = 0; i < 2; ++i)
    for (int e = 0; e < n.W[i]->Rows * n.W[i]->Cols; ++e) n.W[i]->Matrix[0][e] = weight(rng);

  std::vector<double> load_stream, load_fscanf, prop_program, prop_stdio;
  for (int rep = 0; rep < repetitions; ++rep) {
    auto start = clock_type::now();
    const long a = load_with_stream(set_path, block);
    load_stream.push_back(static_cast<double>(set_bytes) / seconds_since(start) / 1e6);
    start = clock_type::now();
    const long b = load_with_fscanf(set_path, block);
    load_fscanf.push_back(static_cast<double>(set_bytes) / seconds_since(start) / 1e6);
    if (a != b) std::printf("load count mismatch: %ld vs %ld\n", a, b);

    start = clock_type::now();
    propagate_with_program(n, obs_path, dir + "/out-program.txt");
    prop_program.push_back(40000.0 / seconds_since(start));
    start = clock_type::now();
    propagate_with_stdio(n, obs_path, dir + "/out-stdio.txt");
    prop_stdio.push_back(40000.0 / seconds_since(start));
  }
  const bool same = file_size(dir + "/out-program.txt") == file_size(dir + "/out-stdio.txt");
  const long small_kib = propagation_memory_kib(n, small_path, dir + "/out-small.txt");
  const long large_kib = propagation_memory_kib(n, obs_path, dir + "/out-large.txt");

  auto ratios = [](const std::vector<double>& num, const std::vector<double>& den) {
    std::vector<double> r;
    for (std::size_t k = 0; k < num.size(); ++k) r.push_back(num[k] / den[k]);
    return summarise(r);
  };
  const stats ls = summarise(load_stream), lf = summarise(load_fscanf), ps = summarise(prop_program),
              pf = summarise(prop_stdio), lr = ratios(load_stream, load_fscanf), pr = ratios(prop_program, prop_stdio);
  std::printf("\nfile work, median [min, max] over %d interleaved repetitions\n", repetitions);
  std::printf("training-set load (%.1f MB of text): program %.0f [%.0f, %.0f] MB/s, fscanf %.0f [%.0f, %.0f] MB/s, "
              "ratio %.2f [%.2f, %.2f]\n",
              static_cast<double>(set_bytes) / 1e6, ls.median, ls.low, ls.high, lf.median, lf.low, lf.high, lr.median,
              lr.low, lr.high);
  std::printf("propagation 64-32-10 (40000 observations, file to file): program %.0f [%.0f, %.0f] obs/s, stdio loop (fscanf, plain forward pass, fprintf) %.0f "
              "[%.0f, %.0f] obs/s, ratio %.2f [%.2f, %.2f]; results files %s\n",
              ps.median, ps.low, ps.high, pf.median, pf.low, pf.high, pr.median, pr.low, pr.high,
              same ? "of equal size" : "DIFFER IN SIZE");
  std::printf("propagation peak memory growth: %ld KiB for 4000 observations, %ld KiB for 40000\n", small_kib,
              large_kib);
  synova::remove_network(n);
  std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  int repetitions = 9;
  if (argc > 1) repetitions = std::max(1, std::atoi(argv[1]));
  const std::vector<net_case> cases = {
      {"2-3-1", {2, 3, 1}},       {"8-16-8", {8, 16, 8}},         {"64-32-10", {64, 32, 10}},
      {"256-128-10", {256, 128, 10}}, {"784-256-10", {784, 256, 10}},
  };
  // Every measurement on the one core the run started on: the cores of a shared machine differ
  // in speed, and a ratio is only meaningful between figures taken on the same one.
  const int core = ::sched_getcpu();
  if (core >= 0) {
    cpu_set_t only;
    CPU_ZERO(&only);
    CPU_SET(core, &only);
    ::sched_setaffinity(0, sizeof only, &only);
  }
  // Standard input becomes a pipe that stays open and empty, so that keyboard tests are the
  // real system calls they are while a user is at the terminal.
  int keyboard_pipe[2];
  if (::pipe(keyboard_pipe) == 0) ::dup2(keyboard_pipe[0], STDIN_FILENO);
  const synova::kernel_path vector_path = synova::selected_path();
  std::printf(
      "widest vector path: %s; %d repetitions, interleaved; %.2f s per measurement in %d slices taking turns; "
      "pinned to core %d\n",
      synova::path_name(vector_path), repetitions, measure_seconds, slices, core);
#ifndef SYNOVA_BENCH_FANN
  std::printf("FANN: not built in (install Debian's libfann-dev and reconfigure to compare)\n");
#endif

  std::mt19937 rng(2026);
  std::vector<data_set> sets;
  std::vector<std::vector<std::vector<float>>> weights;
  for (const auto& c : cases) {
    sets.push_back(make_data(c, rng));
    weights.push_back(initial_weights(c, rng));
  }

  struct samples {
    std::vector<double> reference, engine, plain, scalar, narrow, vector, fann, polled;
  };
  std::vector<samples> results(cases.size());
  for (int rep = 0; rep < repetitions; ++rep)
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const net_case& c = cases[i];
      const data_set& d = sets[i];
      const auto& w = weights[i];
      samples& r = results[i];
      struct variant {
        std::vector<double>* rates;
        training_run run;
      };
      std::vector<variant> variants = {
          {&r.reference, reference_run(c, d, w)},
          {&r.engine, engine_run(c, d, w, std::nullopt)},
          {&r.plain, engine_run(c, d, w, synova::kernel_path::plain)},
          {&r.scalar, engine_run(c, d, w, synova::kernel_path::scalar)},
          {&r.vector, engine_run(c, d, w, vector_path)},
      };
      if (vector_path == synova::kernel_path::avx512)
        variants.push_back({&r.narrow, engine_run(c, d, w, synova::kernel_path::avx2)});
      if (i == 0) variants.push_back({&r.polled, engine_polled_run(c, d, w)});
#ifdef SYNOVA_BENCH_FANN
      variants.push_back({&r.fann, fann_run(c, d)});
#endif
      // The slices of all variants take turns, each run going on where its last slice ended;
      // a variant's rate is the mean of its slices'.
      std::vector<double> total(variants.size(), 0.0);
      for (int slice = 0; slice < slices; ++slice)
        for (std::size_t v = 0; v < variants.size(); ++v) total[v] += variants[v].run();
      for (std::size_t v = 0; v < variants.size(); ++v) variants[v].rates->push_back(total[v] / slices);
    }

  std::printf("\nmillions of connection-updates per second, median [min, max]; ratios per repetition\n");
  std::printf("%-11s %8s | %-18s %-18s %-18s %-18s %-18s %-18s %-18s | %-18s %-18s\n", "net", "conn", "reference",
              "engine", "plain", "scalar", "avx2", synova::path_name(vector_path), "FANN", "engine/reference",
              "engine/FANN");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const double conn = static_cast<double>(cases[i].connections());
    auto rate_text = [&](const std::vector<double>& v) {
      if (v.empty()) return std::string("-");
      const stats s = summarise(v);
      char t[64];
      std::snprintf(t, sizeof t, "%.0f [%.0f, %.0f]", s.median * conn / 1e6, s.low * conn / 1e6, s.high * conn / 1e6);
      return std::string(t);
    };
    auto ratio_text = [&](const std::vector<double>& num, const std::vector<double>& den) {
      if (num.empty() || den.empty()) return std::string("-");
      std::vector<double> r;
      for (std::size_t k = 0; k < num.size(); ++k) r.push_back(num[k] / den[k]);
      const stats s = summarise(r);
      char t[64];
      std::snprintf(t, sizeof t, "%.2f [%.2f, %.2f]", s.median, s.low, s.high);
      return std::string(t);
    };
    const samples& r = results[i];
    std::printf("%-11s %8.0f | %-18s %-18s %-18s %-18s %-18s %-18s %-18s | %-18s %-18s\n", cases[i].name, conn,
                rate_text(r.reference).c_str(), rate_text(r.engine).c_str(), rate_text(r.plain).c_str(),
                rate_text(r.scalar).c_str(), rate_text(r.narrow).c_str(), rate_text(r.vector).c_str(),
                rate_text(r.fann).c_str(),
                ratio_text(r.engine, r.reference).c_str(), ratio_text(r.engine, r.fann).c_str());
  }
  {
    std::vector<double> r;
    for (std::size_t k = 0; k < results[0].polled.size(); ++k) r.push_back(results[0].polled[k] / results[0].engine[k]);
    const stats s = summarise(r);
    std::printf("\n%s with the keyboard tested before every pair (real system calls on an open pipe): %.3f [%.3f, %.3f] "
                "of the rate without\n",
                cases[0].name, s.median, s.low, s.high);
  }
  bench_files(std::max(3, repetitions / 2));
  std::printf("\npairs per second = Mupd/s x 1e6 / conn/pair (connections include the bias weights)\n");
  return 0;
}
