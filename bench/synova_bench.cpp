// One run, interleaved and repeated: training pairs per second and connection-updates per
// second for several nets, for the plain reference, the engine's paths and FANN; ratios are
// taken within each repetition and reported as median [min, max].
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/network.hpp"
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
  const float* pair(int p) const { return pairs.data() + static_cast<std::size_t>(p) * static_cast<std::size_t>(inputs + outputs); }
};

data_set make_data(const net_case& c, std::mt19937& rng) {
  data_set d;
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
constexpr double slice_seconds = 0.12;

// Runs train(p) over the set, pair after pair, for about slice_seconds; returns pairs per second.
double pairs_per_second(const data_set& d, const std::function<void(const float*)>& train) {
  long pairs = 0;
  const auto start = clock_type::now();
  double elapsed = 0.0;
  do {
    for (int p = 0; p < d.count; ++p) train(d.pair(p));
    pairs += d.count;
    elapsed = std::chrono::duration<double>(clock_type::now() - start).count();
  } while (elapsed < slice_seconds);
  return static_cast<double>(pairs) / elapsed;
}

double run_reference(const net_case& c, const data_set& d, const std::vector<std::vector<float>>& w) {
  auto n = synova::reference::make_network(c.widths());
  n.W = w;
  n.beta = learning_rate;
  n.epsilon = 0.0f;
  return pairs_per_second(d, [&](const float* pair) { synova::reference::train_pair(n, pair); });
}

// path: nullopt for the trainer's own choice for this network.
double run_engine(const net_case& c, const data_set& d, const std::vector<std::vector<float>>& w,
                  std::optional<synova::kernel_path> path) {
  synova::network n;
  n.N = static_cast<int>(c.sizes.size());
  n.nodes_in_layer = c.widths();
  synova::create_architecture(n);
  synova::create_transfers_derivatives(n);
  for (std::size_t i = 0; i < w.size(); ++i) std::copy(w[i].begin(), w[i].end(), n.W[i]->Matrix[0]);
  n.beta = learning_rate;
  n.epsilon = 0.0f;
  double rate;
  {
    synova::trainer t(n, path ? *path : synova::path_for(n));
    rate = pairs_per_second(d, [&](const float* pair) { t.train_pair(pair); });
  }
  synova::remove_network(n);
  return rate;
}

#ifdef SYNOVA_BENCH_FANN
double run_fann(const net_case& c, const data_set& d, const std::vector<std::vector<float>>&) {
  std::vector<unsigned int> layers(c.sizes.begin(), c.sizes.end());
  fann* ann = fann_create_standard_array(static_cast<unsigned int>(layers.size()), layers.data());
  fann_set_activation_function_hidden(ann, FANN_SIGMOID);
  fann_set_activation_function_output(ann, FANN_SIGMOID);
  fann_set_activation_steepness_hidden(ann, 0.5f);
  fann_set_activation_steepness_output(ann, 0.5f);
  fann_set_training_algorithm(ann, FANN_TRAIN_INCREMENTAL);
  fann_set_learning_momentum(ann, 0.0f);
  fann_set_learning_rate(ann, learning_rate);
  fann_randomize_weights(ann, -0.5f, 0.5f);
  const int inputs = d.inputs;
  const double rate = pairs_per_second(d, [&](const float* pair) {
    fann_train(ann, const_cast<float*>(pair), const_cast<float*>(pair + inputs));
  });
  fann_destroy(ann);
  return rate;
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

}  // namespace

int main(int argc, char** argv) {
  int repetitions = 9;
  if (argc > 1) repetitions = std::max(1, std::atoi(argv[1]));
  const std::vector<net_case> cases = {
      {"2-3-1", {2, 3, 1}},       {"8-16-8", {8, 16, 8}},         {"64-32-10", {64, 32, 10}},
      {"256-128-10", {256, 128, 10}}, {"784-256-10", {784, 256, 10}},
  };
  const synova::kernel_path vector_path = synova::selected_path();
  std::printf("widest vector path: %s; %d repetitions, interleaved; %.2f s per measurement\n",
              synova::path_name(vector_path), repetitions, slice_seconds);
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
    std::vector<double> reference, engine, plain, scalar, vector, fann;
  };
  std::vector<samples> results(cases.size());
  for (int rep = 0; rep < repetitions; ++rep)
    for (std::size_t i = 0; i < cases.size(); ++i) {
      results[i].reference.push_back(run_reference(cases[i], sets[i], weights[i]));
      results[i].engine.push_back(run_engine(cases[i], sets[i], weights[i], std::nullopt));
      results[i].plain.push_back(run_engine(cases[i], sets[i], weights[i], synova::kernel_path::plain));
      results[i].scalar.push_back(run_engine(cases[i], sets[i], weights[i], synova::kernel_path::scalar));
      results[i].vector.push_back(run_engine(cases[i], sets[i], weights[i], vector_path));
#ifdef SYNOVA_BENCH_FANN
      results[i].fann.push_back(run_fann(cases[i], sets[i], weights[i]));
#endif
    }

  std::printf("\nmillions of connection-updates per second, median [min, max]; ratios per repetition\n");
  std::printf("%-11s %8s | %-18s %-18s %-18s %-18s %-18s %-18s | %-18s %-18s\n", "net", "conn", "reference",
              "engine", "plain", "scalar", synova::path_name(vector_path), "FANN", "engine/reference", "engine/FANN");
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
    std::printf("%-11s %8.0f | %-18s %-18s %-18s %-18s %-18s %-18s | %-18s %-18s\n", cases[i].name, conn,
                rate_text(r.reference).c_str(), rate_text(r.engine).c_str(), rate_text(r.plain).c_str(),
                rate_text(r.scalar).c_str(), rate_text(r.vector).c_str(), rate_text(r.fann).c_str(),
                ratio_text(r.engine, r.reference).c_str(), ratio_text(r.engine, r.fann).c_str());
  }
  std::printf("\npairs per second = Mupd/s x 1e6 / conn/pair (connections include the bias weights)\n");
  return 0;
}
