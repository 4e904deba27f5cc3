// Every path on every thread count against the plain reference, bit for bit, on random
// networks of many shapes (with more threads than rows in some layers); the whole state after
// a sync; the floating-point flags and the faults raised in any thread's rows, reported as on
// one thread with the same text at the same pair.
#include <grp.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cfenv>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/fault.hpp"
#include "engine/trainer.hpp"
#include "reference/reference.hpp"
#include "support/bit_compare.hpp"
#include "support/network_builder.hpp"
#include "support/random_networks.hpp"

namespace synova {
namespace {

using test::first_mismatch;
using test::make_case;
using test::runnable_paths;
using test::shape_case;
using test::shared_options;
using test::twin_networks;

constexpr int thread_counts[] = {1, 2, 3, 4, 8};

// Every path with every thread count it can share its work among.
std::vector<trainer_options> every_configuration() {
  std::vector<trainer_options> configurations;
  for (kernel_path path : runnable_paths()) {
    const bool shares = path == kernel_path::avx2 || path == kernel_path::avx512;
    for (int threads : thread_counts)
      if (shares || threads == 1) configurations.push_back(shared_options(path, threads));
  }
  return configurations;
}

// The same for a network of these widths, and where its first layer has more weights than the
// second, each sharing one again with the first layer's work alone shared: the later layers'
// are the caller's, and their backward pass into the first hidden layer is held back into the
// chunks of the next pair's forward pass.
std::vector<trainer_options> every_configuration(const std::vector<int>& widths) {
  std::vector<trainer_options> configurations = every_configuration();
  if (widths.size() < 3) return configurations;
  const auto first = static_cast<std::size_t>(widths[0]) * static_cast<std::size_t>(widths[1]);
  const auto second = static_cast<std::size_t>(widths[1]) * static_cast<std::size_t>(widths[2]);
  if (first <= second) return configurations;
  for (trainer_options o : every_configuration())
    if (o.threads > 1) {
      o.shared_from = first;
      configurations.push_back(o);
    }
  return configurations;
}

std::string name_of(const trainer_options& o) {
  return std::string(path_name(*o.path)) + ", " + std::to_string(o.threads) + " threads" +
         (o.shared_from > 0 ? ", the first layer alone shared" : "");
}

// What the reference gives for each pair of a case, and its weights at the end.
struct reference_run {
  std::vector<int> within;
  std::vector<std::uint32_t> maxerr;
  std::vector<std::vector<float>> weights;
};

reference_run run_reference(const shape_case& c) {
  reference::ref_network ref = reference::make_network(c.widths);
  ref.W = c.weights;
  ref.beta = c.beta;
  ref.epsilon = c.epsilon;
  reference_run r;
  for (const auto& pair : c.pairs) {
    r.within.push_back(reference::train_pair(ref, pair.data()));
    r.maxerr.push_back(std::bit_cast<std::uint32_t>(ref.MAXERR));
  }
  r.weights = ref.W;
  return r;
}

TEST(TrainerThreads, EveryPathAndThreadCountTrainsBitForBitLikeTheReference) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 120; ++trial) {
    const int layers = 2 + trial % 4;
    const int max_width = trial % 3 == 0 ? 300 : (trial % 3 == 1 ? 40 : 9);
    const shape_case c = make_case(rng, layers, max_width, 25);
    SCOPED_TRACE(testing::Message() << "trial " << trial << " layers " << layers << " first width " << c.widths[0]);
    const reference_run expected = run_reference(c);
    for (const trainer_options& options : every_configuration(c.widths)) {
      SCOPED_TRACE(name_of(options));
      test::scoped_network net(c.widths, c.weights);
      net->beta = c.beta;
      net->epsilon = c.epsilon;
      {
        trainer t(net.get(), options);
        ASSERT_EQ(t.path(), *options.path);
        for (std::size_t p = 0; p < c.pairs.size(); ++p) {
          // A sync in the middle of a stretch must not disturb what follows.
          if (p == c.pairs.size() / 2) t.sync();
          ASSERT_EQ(t.train_pair(c.pairs[p].data()), expected.within[p]) << "pair " << p;
          ASSERT_EQ(std::bit_cast<std::uint32_t>(net->MAXERR), expected.maxerr[p]) << "pair " << p;
        }
      }
      for (std::size_t i = 0; i + 1 < c.widths.size(); ++i)
        ASSERT_EQ(first_mismatch("W", net->W[i]->Matrix[0], expected.weights[i].data(), expected.weights[i].size()),
                  "")
            << "matrix " << i;
    }
  }
}

// Runs check() in a child process that can start no thread (its user's process count used up;
// as root the child becomes nobody, since root's count is not held against it); true when it
// ended with check() true; an exception ends it with 3.
template <typename Check>
::testing::AssertionResult without_threads_to_be_had(Check check) {
  const pid_t child = fork();
  if (child < 0) return ::testing::AssertionFailure() << "fork";
  if (child == 0) {
    constexpr uid_t nobody = 65534;
    const rlimit one{1, 1};
    if ((geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)) ||
        setrlimit(RLIMIT_NPROC, &one) != 0)
      _exit(2);
    // Nothing may leave the child but its status: an exception would go on into the tests.
    try {
      _exit(check() ? 0 : 1);
    } catch (...) {
      _exit(3);
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ::testing::AssertionSuccess();
  if (WIFSIGNALED(status)) return ::testing::AssertionFailure() << "the child died of signal " << WTERMSIG(status);
  return ::testing::AssertionFailure() << "the child ended with " << WEXITSTATUS(status)
                                       << (WEXITSTATUS(status) == 3 ? " (an exception)" : "");
}

// With no thread to be had (a process limit, a pids cgroup, a batch scheduler's task limit) a
// trainer asked for several trains on the caller's alone, to the same bits.
TEST(TrainerThreads, WithNoThreadToBeHadTheCallerTrainsAlone) {
  std::mt19937 rng(29);
  const shape_case c = make_case(rng, 3, 300, 20);
  const reference_run expected = run_reference(c);
  for (const trainer_options& options : every_configuration(c.widths)) {
    if (options.threads < 2) continue;
    SCOPED_TRACE(name_of(options));
    EXPECT_TRUE(without_threads_to_be_had([&] {
      test::scoped_network net(c.widths, c.weights);
      net->beta = c.beta;
      net->epsilon = c.epsilon;
      {
        trainer t(net.get(), options);
        for (std::size_t p = 0; p < c.pairs.size(); ++p)
          if (t.train_pair(c.pairs[p].data()) != expected.within[p]) return false;
      }
      for (std::size_t i = 0; i + 1 < c.widths.size(); ++i)
        if (!first_mismatch("W", net->W[i]->Matrix[0], expected.weights[i].data(), expected.weights[i].size())
                 .empty())
          return false;
      return true;
    }));
  }
}

// Crowded on two cores, members fall behind: the others take their rows, and a member that
// took no part of a pair takes the inputs of its next one, or of a held update, from the caller.
TEST(TrainerThreads, MembersThatFallBehindChangeNoBit) {
  cpu_set_t before;
  sched_getaffinity(0, sizeof before, &before);
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int core = 0, taken = 0; core < CPU_SETSIZE && taken < 2; ++core)
    if (CPU_ISSET(core, &before)) {
      CPU_SET(core, &two);
      ++taken;
    }
  sched_setaffinity(0, sizeof two, &two);
  std::mt19937 rng(19);
  for (int trial = 0; trial < 6; ++trial) {
    const shape_case c = make_case(rng, 2 + trial % 3, 200, 60);
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    const reference_run expected = run_reference(c);
    for (const trainer_options& options : every_configuration(c.widths)) {
      if (options.threads < 3) continue;
      SCOPED_TRACE(name_of(options));
      test::scoped_network net(c.widths, c.weights);
      net->beta = c.beta;
      net->epsilon = c.epsilon;
      {
        trainer t(net.get(), options);
        for (std::size_t p = 0; p < c.pairs.size(); ++p) {
          ASSERT_EQ(t.train_pair(c.pairs[p].data()), expected.within[p]) << "pair " << p;
          if (p % 7 == 3) t.finish_updates();
        }
      }
      for (std::size_t i = 0; i + 1 < c.widths.size(); ++i)
        ASSERT_EQ(first_mismatch("W", net->W[i]->Matrix[0], expected.weights[i].data(), expected.weights[i].size()),
                  "")
            << "matrix " << i;
    }
  }
  sched_setaffinity(0, sizeof before, &before);
}

TEST(TrainerThreads, SyncLeavesTheWholeNetworkStateOfThePlainEngine) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 30; ++trial) {
    shape_case c = make_case(rng, 2 + trial % 4, 30, 1 + trial % 7);
    // Every third network has every pair within tolerance: the records end with a forward pass.
    if (trial % 3 == 2) c.epsilon = 1.0f;
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    for (const trainer_options& options : every_configuration(c.widths)) {
      SCOPED_TRACE(name_of(options));
      twin_networks nets(c.widths, c.weights, c.beta, c.epsilon);
      ASSERT_NO_FATAL_FAILURE(test::expect_record_of_plain(c, options, nets));
    }
  }
}

TEST(TrainerThreads, ForwardOnlyGivesThePlainForwardPass) {
  std::mt19937 rng(23);
  for (int trial = 0; trial < 12; ++trial) {
    const shape_case c = make_case(rng, 2 + trial % 4, trial % 2 ? 120 : 12, 5);
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    for (const trainer_options& options : every_configuration(c.widths)) {
      SCOPED_TRACE(name_of(options));
      twin_networks nets(c.widths, c.weights, c.beta, 0.0f);
      auto& [plain, fast] = nets;
      trainer p(plain.get(), kernel_path::plain);
      trainer f(fast.get(), options);
      for (const auto& pair : c.pairs) {
        // After a pair trained, so that a held update is made on the way.
        p.train_pair(pair.data());
        f.train_pair(pair.data());
        const float* expected = p.forward_only(pair.data());
        ASSERT_EQ(first_mismatch("output", f.forward_only(pair.data()), expected,
                                 static_cast<std::size_t>(c.widths.back())),
                  "");
      }
    }
  }
}

// A 3-41-2 network whose hidden node j has the net input bias[j] + slope[j] x the second input
// (the first input is 0): each pair's second input picks which nodes' sums overflow, which
// exponentials fail and where a sum is a NaN. Nodes 1-40 fall in the shares of every
// member of four or eight threads on both vector paths.
struct node_setup {
  int node;
  float bias;
  float slope;
};

constexpr float quiet_nan = std::numeric_limits<float>::quiet_NaN();

struct fault_case {
  const char* name;
  std::vector<node_setup> nodes;
  std::vector<float> second_inputs;  // one per pair
};

const fault_case fault_cases[] = {
    // An exponential of 1000 in the last member's rows, at the second pair.
    {"an exponential too large in the last rows", {{38, 0.0f, -1000.0f}}, {0.0f, 1.0f}},
    // Two, in the first and last rows: the first node's argument is reported.
    {"two exponentials too large", {{2, 0.0f, -750.0f}, {38, 0.0f, -900.0f}}, {0.0f, 1.0f}},
    // A sum beyond the float range in the last rows comes before every exponential: the
    // floating point error, not the exponential in the first rows.
    {"a sum out of range in the rows after the failing exponential's",
     {{2, 0.0f, -750.0f}, {39, 3e38f, 3e38f}},
     {0.0f, 1.0f}},
    // A sum that is a NaN (quietly, from a weight that is none) in the first rows: the
    // comparison before its exponential raises the invalid flag before the exponential too
    // large in the last rows.
    {"a NaN before the failing exponential", {{3, quiet_nan, 0.0f}, {37, -1000.0f, 0.0f}}, {0.0f}},
    // ... and after it: the exponential is reported.
    {"a NaN after the failing exponential", {{3, -1000.0f, 0.0f}, {37, quiet_nan, 0.0f}}, {0.0f}},
};

// Where and how a stretch of pairs ended: the pair that raised a fault and the fault's text.
struct fault_outcome {
  int pair = -1;
  std::string text;
  std::vector<float> first_weights;  // W[0] after the trainer ended
};

fault_outcome present(const fault_case& c, const trainer_options& options) {
  const std::vector<int> widths = {3, 41, 2};
  std::vector<std::vector<float>> weights = {std::vector<float>(41 * 3, 0.01f), std::vector<float>(2 * 41, 0.01f)};
  for (const node_setup& s : c.nodes) {
    weights[0][static_cast<std::size_t>(s.node * 3)] = s.bias;
    weights[0][static_cast<std::size_t>(s.node * 3 + 2)] = s.slope;
  }
  test::scoped_network n(widths, weights);
  n->beta = 0.5f;
  n->epsilon = 0.0f;
  fault_outcome outcome;
  std::feclearexcept(FE_ALL_EXCEPT);
  try {
    trainer t(n.get(), options);
    for (const float second : c.second_inputs) {
      ++outcome.pair;
      const float pair[] = {0.0f, second, 1.0f, 0.0f};
      t.train_pair(pair);
    }
    t.finish_updates();
    outcome.pair = -1;
  } catch (const engine_fault& f) {
    outcome.text = fault_text(f.record());
  }
  std::feclearexcept(FE_ALL_EXCEPT);
  outcome.first_weights.assign(n->W[0]->Matrix[0], n->W[0]->Matrix[0] + 41 * 3);
  return outcome;
}

TEST(TrainerThreads, AFaultInAnyThreadsRowsIsReportedAsOnOneThread) {
  for (const fault_case& c : fault_cases) {
    SCOPED_TRACE(c.name);
    const fault_outcome plain = present(c, shared_options(kernel_path::plain, 1));
    ASSERT_EQ(plain.pair, static_cast<int>(c.second_inputs.size()) - 1);
    // With the first layer alone shared too: the output layer's work is then the caller's
    // alone, after the hidden layer's outputs have come from every member.
    for (const trainer_options& options : every_configuration({3, 41, 2})) {
      SCOPED_TRACE(name_of(options));
      const fault_outcome got = present(c, options);
      EXPECT_EQ(got.pair, plain.pair);
      EXPECT_EQ(got.text, plain.text);
      // The weights as the first pair's update left them.
      EXPECT_EQ(first_mismatch("W", got.first_weights.data(), plain.first_weights.data(), 41 * 3), "");
    }
  }
}

// A 20-60-30-25 network with small weights but where a case sets them: sums beyond the float
// range in the last thread's rows (or columns) of each kind of shared work. The caller's flags
// after finish_updates are the plain engine's.
using weight_set = std::vector<std::vector<float>>;

void set_weights(weight_set& w, int matrix, int rows, int cols, int first_row, int first_col, int cols_in_row,
                 float value) {
  for (int r = first_row; r < first_row + rows; ++r)
    for (int k = first_col; k < first_col + cols; ++k)
      w[static_cast<std::size_t>(matrix)][static_cast<std::size_t>(r * cols_in_row + k)] = value;
}

struct flag_case {
  const char* name;
  float input;  // every input of the pair; every target is 1
  float beta;
  void (*set_up)(weight_set& w);
};

const flag_case flag_cases[] = {
    {"a net input in the last rows", 1.0f, 0.5f, [](weight_set& w) { set_weights(w, 0, 1, 20, 58, 0, 20, 3e38f); }},
    // Node 58 of the first hidden layer gives 0 (its net input is -200), so that the huge
    // weights from it leave the forward pass alone; the signals into its sum are all positive.
    {"an error signal's sum in the last columns", 0.5f, 0.5f,
     [](weight_set& w) {
       set_weights(w, 0, 1, 20, 58, 0, 20, 0.0f);
       set_weights(w, 0, 1, 1, 58, 0, 20, -200.0f);
       set_weights(w, 1, 29, 1, 1, 58, 60, 3e38f);
       set_weights(w, 2, 25, 30, 0, 0, 30, 0.1f);
       set_weights(w, 2, 25, 1, 0, 0, 30, -1.5f);  // outputs near 0.5, for large signals
     }},
    // Inputs of 3e38 and a rate of 1e6 carry a weight beyond the range wherever the node's
    // signal is not zero: only in nodes 50 to 59.
    {"an update in the last rows", 3e38f, 1e6f,
     [](weight_set& w) {
       set_weights(w, 0, 60, 20, 0, 0, 20, 1e-39f);
       set_weights(w, 1, 30, 49, 0, 1, 60, 0.0f);
     }},
};

TEST(TrainerThreads, FlagsRaisedInAnyThreadsShareReachTheCaller) {
  const std::vector<int> widths = {20, 60, 30, 25};
  for (const flag_case& c : flag_cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> small(-0.5f, 0.5f);
    weight_set weights;
    for (std::size_t i = 0; i + 1 < widths.size(); ++i) {
      std::vector<float> w(static_cast<std::size_t>(widths[i]) * static_cast<std::size_t>(widths[i + 1]));
      for (float& v : w) v = small(rng);
      weights.push_back(std::move(w));
    }
    c.set_up(weights);
    std::vector<float> pair(static_cast<std::size_t>(widths.front() - 1), c.input);
    pair.resize(pair.size() + static_cast<std::size_t>(widths.back()), 1.0f);
    test::scoped_network plain(widths, weights);
    plain->beta = c.beta;
    const int expected = test::flags_of_stretch(plain.get(), kernel_path::plain, {pair.data()});
    EXPECT_NE(expected, 0);
    for (const trainer_options& options : every_configuration()) {
      SCOPED_TRACE(name_of(options));
      test::scoped_network fast(widths, weights);
      fast->beta = c.beta;
      EXPECT_EQ(test::flags_of_stretch(fast.get(), options, {pair.data()}), expected);
      for (std::size_t i = 0; i + 1 < widths.size(); ++i)
        EXPECT_EQ(first_mismatch("W", fast->W[i]->Matrix[0], plain->W[i]->Matrix[0], weights[i].size()), "")
            << "matrix " << i;
    }
  }
}

}  // namespace
}  // namespace synova
