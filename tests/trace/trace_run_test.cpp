// Tracing against training: the weights after the last step shown are those the pass loop,
// run as `synova train` runs it, reaches after the same pair of the same pass; and the figures
// of a traced step are the network's own after that step.
#include "trace/trace_run.hpp"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <vector>

#include "engine/trainer.hpp"
#include "files/random_network.hpp"
#include "support/bit_compare.hpp"
#include "support/network_builder.hpp"
#include "support/random_networks.hpp"
#include "trace/trace_format.hpp"
#include "training/pass_loop.hpp"

namespace synova::test {
namespace {

const std::vector<float> xor_pairs = {0, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0};

// A network made from a seed as train's --layers makes it, released with the holder.
struct seeded_network {
  seeded_network(const std::vector<int>& widths, int seed, float beta, float epsilon) {
    n.N = static_cast<int>(widths.size());
    n.nodes_in_layer = widths;
    create_random_network(n, seed);
    n.beta = beta;
    n.epsilon = epsilon;
  }
  ~seeded_network() { remove_network(n); }
  seeded_network(const seeded_network&) = delete;
  seeded_network& operator=(const seeded_network&) = delete;
  network n;
};

// Trains as train_command does (a pass loop over a trainer of the fastest path and thread
// count), stopped once `steps` pairs have been presented.
void train_steps(network& n, std::vector<float> pairs, int count, long steps) {
  pass_loop passes(n, pairs.data(), count);
  long presented = 0;
  trainer t(n, trainer_options{});
  passes.run(t, [&] { return presented++ == steps; }, [] {});
}

std::string weight_mismatch(const network& a, const network& b) {
  for (std::size_t i = 0; i < a.W.size(); ++i) {
    const std::size_t count = static_cast<std::size_t>(a.W[i]->Rows) * static_cast<std::size_t>(a.W[i]->Cols);
    const std::string m = first_mismatch(("W[" + std::to_string(i) + "]").c_str(), a.W[i]->Matrix[0], b.W[i]->Matrix[0], count);
    if (!m.empty()) return m;
  }
  return {};
}

struct net_case {
  const char* comment;
  std::vector<int> widths;
  int seed;
  float beta;
  float epsilon;
  int pair_count;  // 0: the XOR pairs; else that many random pairs
};

const net_case nets[] = {
    // The XOR network of the guide: 918 passes to converge.
    {"xor", {3, 3, 1}, 1, 1.0f, 0.1f, 0},
    // Wide enough for the trainer's vector paths, where this processor has them.
    {"wide", {13, 64, 40, 5}, 7, 0.25f, 0.05f, 9},
    // No hidden layer.
    {"two layers", {4, 2}, -3, 2.0f, 0.01f, 5},
};

struct step_case {
  const char* comment;
  step_selection selection;
};

const step_case step_cases[] = {
    {"the first pair of the first pass", {1, 1, 1, 1}},
    {"a pair in the middle of a later pass", {37, 37, 2, 2}},
    {"the last pair of a pass", {5, 5, 3, 3}},
    {"a range of passes, two pairs each", {3, 6, 2, 3}},
};

TEST(TraceRun, TheWeightsAfterTheLastStepShownAreThoseOfTraining) {
  for (const net_case& c : nets) {
    SCOPED_TRACE(c.comment);
    std::mt19937 rng(static_cast<unsigned>(c.seed + 100));
    std::vector<float> pairs = xor_pairs;
    int count = 4;
    if (c.pair_count != 0) {
      count = c.pair_count;
      const std::size_t width = static_cast<std::size_t>(c.widths.front() - 1 + c.widths.back());
      std::uniform_real_distribution<float> value(0.0f, 1.0f);
      pairs.assign(width * static_cast<std::size_t>(count), 0.0f);
      for (float& v : pairs) v = value(rng);
    }
    for (const step_case& s : step_cases) {
      SCOPED_TRACE(s.comment);
      seeded_network traced(c.widths, c.seed, c.beta, c.epsilon);
      seeded_network trained(c.widths, c.seed, c.beta, c.epsilon);
      const trace_result result = trace_training(traced.n, pairs.data(), count, s.selection);
      ASSERT_FALSE(result.converged);
      const long passes = s.selection.last_pass - s.selection.first_pass + 1;
      const int per_pass = s.selection.last_pair - s.selection.first_pair + 1;
      ASSERT_EQ(result.steps.size(), static_cast<std::size_t>(passes * per_pass));
      EXPECT_EQ(result.steps.front().pass, s.selection.first_pass);
      EXPECT_EQ(result.steps.front().pair, s.selection.first_pair);
      EXPECT_EQ(result.steps.back().pass, s.selection.last_pass);
      EXPECT_EQ(result.steps.back().pair, s.selection.last_pair);

      train_steps(trained.n, pairs, count, (s.selection.last_pass - 1) * count + s.selection.last_pair);
      EXPECT_EQ(weight_mismatch(traced.n, trained.n), "");
      // The last step's record holds the network's weights as it left them.
      const step_trace& last = result.steps.back();
      for (std::size_t i = 0; i < last.weights.size(); ++i)
        EXPECT_EQ(first_mismatch("weights", last.weights[i].data(), traced.n.W[i]->Matrix[0], last.weights[i].size()), "");
    }
  }
}

// Each step starts from the weights the one before left, and the pair it shows is the one the
// pass presents then.
TEST(TraceRun, StepsFollowOneAnotherPairByPair) {
  seeded_network net({3, 3, 1}, 1, 1.0f, 0.1f);
  const trace_result result = trace_training(net.n, xor_pairs.data(), 4, {1, 2, 1, 4});
  ASSERT_EQ(result.steps.size(), 8u);
  for (std::size_t s = 0; s < result.steps.size(); ++s) {
    SCOPED_TRACE("step " + std::to_string(s));
    const step_trace& step = result.steps[s];
    EXPECT_EQ(step.pass, static_cast<long>(s / 4 + 1));
    EXPECT_EQ(step.pair, static_cast<int>(s % 4 + 1));
    const float* pair = xor_pairs.data() + (s % 4) * 3;
    EXPECT_EQ(step.outputs[0], (std::vector<float>{1.0f, pair[0], pair[1]}));
    EXPECT_EQ(step.targets, (std::vector<float>{pair[2]}));
    if (s == 0) continue;
    for (std::size_t i = 0; i < step.weights.size(); ++i)
      EXPECT_EQ(first_mismatch("weights", step.weights_before[i].data(), result.steps[s - 1].weights[i].data(),
                               step.weights[i].size()), "");
  }
}

// A pair within the tolerance changes nothing: no deltas, no changes, the same weights.
TEST(TraceRun, AStepWithinTheToleranceShowsNoUpdate) {
  // One input, one output: the weight 0 and the bias weight 0 put out 0.5 for any input.
  scoped_network net({2, 1}, {{0.0f, 0.0f}});
  net->beta = 1.0f;
  net->epsilon = 0.25f;
  const std::vector<float> pairs = {3.0f, 0.6f, 3.0f, 0.9f};
  const trace_result result = trace_training(net.get(), pairs.data(), 2, {1, 1, 1, 2});
  ASSERT_EQ(result.steps.size(), 2u);
  const step_trace& within = result.steps[0];
  EXPECT_FALSE(within.updated);
  EXPECT_EQ(within.outputs[1], (std::vector<float>{0.5f}));
  EXPECT_EQ(within.errors, (std::vector<float>{static_cast<float>(static_cast<double>(0.6f) - 0.5)}));
  EXPECT_TRUE(within.deltas.empty());
  EXPECT_TRUE(within.slopes.empty());
  EXPECT_TRUE(within.changes.empty());
  EXPECT_EQ(within.weights, within.weights_before);
  const step_trace& beyond = result.steps[1];
  EXPECT_TRUE(beyond.updated);
  EXPECT_NE(beyond.weights, beyond.weights_before);
}

// Once a whole pass needs no update, training ends: no later pass is reached.
TEST(TraceRun, NoStepIsShownBeyondThePassThatConverged) {
  // The outputs are 0.5 and every target is within 0.25 of it: pass 1 converges.
  const std::vector<float> pairs = {1.0f, 0.5f, 2.0f, 0.7f};
  struct converge_case {
    const char* comment;
    step_selection selection;
  };
  const converge_case cases[] = {
      {"the whole range after it", {2, 3, 1, 1}},
      {"a range that starts in it", {1, 2, 2, 2}},
  };
  for (const converge_case& c : cases) {
    SCOPED_TRACE(c.comment);
    scoped_network net({2, 1}, {{0.0f, 0.0f}});
    net->beta = 1.0f;
    net->epsilon = 0.25f;
    const trace_result result = trace_training(net.get(), pairs.data(), 2, c.selection);
    ASSERT_TRUE(result.converged);
    EXPECT_EQ(*result.converged, 1);
  }
}

// The run at speed that comes before the steps are written finds what tracing finds (the same
// pass of convergence or none, the same weights at the end), and the steps traced from where it
// found the first are those traced from the start, to the last digit.
TEST(TraceRun, TrainingThroughTheStepsThenTracingFromTheFirstIsTracingFromTheStart) {
  // As above: pass 1 needs no update, so pass 1 ends training.
  const std::vector<float> converging = {1.0f, 0.5f, 2.0f, 0.7f};
  // The first pair is beyond the tolerance and the second within it: a pass updates before its
  // second pair.
  const std::vector<float> updated_early = {1.0f, 0.9f, 2.0f, 0.7f};
  struct through_case {
    const char* comment;
    std::vector<int> widths;
    const std::vector<float>& set;
    int count;
    bool zero_weights;  // the seed's weights set to 0, as the pairs of two inputs above want
    step_selection selection;
  };
  const through_case cases[] = {
      {"steps reached", {3, 3, 1}, xor_pairs, 4, false, {2, 3, 2, 4}},
      {"a pass after the one that converged", {2, 1}, converging, 2, true, {2, 2, 1, 1}},
      {"the last pair of the pass that converged", {2, 1}, converging, 2, true, {1, 1, 1, 2}},
      {"from the middle of a pass that has updated", {2, 1}, updated_early, 2, true, {1, 2, 2, 2}},
  };
  for (const through_case& c : cases) {
    SCOPED_TRACE(c.comment);
    seeded_network traced(c.widths, 1, 1.0f, 0.25f);
    seeded_network through(c.widths, 1, 1.0f, 0.25f);
    if (c.zero_weights)
      for (network* n : {&traced.n, &through.n}) n->W[0]->Matrix[0][0] = n->W[0]->Matrix[0][1] = 0.0f;
    const trace_result result = trace_training(traced.n, c.set.data(), c.count, c.selection);
    first_step_state first;
    const std::optional<long> converged = train_through(through.n, c.set.data(), c.count, c.selection, first);
    EXPECT_EQ(converged, result.converged);
    if (converged) continue;
    EXPECT_EQ(weight_mismatch(through.n, traced.n), "");
    std::vector<step_trace> steps;
    EXPECT_EQ(trace_from(through.n, c.set.data(), c.count, c.selection, first,
                         [&](const step_trace& step) { steps.push_back(step); }),
              std::nullopt);
    EXPECT_EQ(format_trace(steps, {}, trace_format::json), format_trace(result.steps, {}, trace_format::json));
    EXPECT_EQ(weight_mismatch(through.n, traced.n), "");
  }
}

// Each step is handed over as soon as it is taken, so a range of any length holds one at a
// time, and a sink that cannot take one (a failed write) ends the run there.
TEST(TraceRun, EachStepIsHandedOverAsItIsTaken) {
  seeded_network net({3, 3, 1}, 1, 1.0f, 0.1f);
  int taken = 0;
  const auto refuse_the_second = [&](const step_trace& step) {
    EXPECT_EQ(step.pair, ++taken);
    if (taken == 2) throw std::runtime_error("full");
  };
  EXPECT_THROW(trace_training(net.n, xor_pairs.data(), 4, {1, 1000000, 1, 4}, refuse_the_second), std::runtime_error);
  EXPECT_EQ(taken, 2);
}

}  // namespace
}  // namespace synova::test
