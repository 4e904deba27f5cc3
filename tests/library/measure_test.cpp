// synova_measure against its own reading of synova_run's outputs and after a fault, and the
// arguments synova_train_with and synova_measure refuse.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "library/train_with_support.hpp"

namespace synova::test {
namespace {

// synova_measure against its own reading of synova_run's outputs.
TEST_F(TrainWith, MeasureIsTheMeanOfTheSquaredErrorsOfTheOutputs) {
  const net_handle net = start();
  static const struct {
    const char* comment;
    // A negative tolerance is accepted and gives a within count of 0. A tolerance of 0 is a real
    // one: it counts a pair only when each of its errors is exactly zero.
    float tolerance;
  } tolerances[] = {
      {"no within count", -1.0f},
      {"none within", 0.0f},
      {"some within", 0.25f},
      {"all within", 2.0f},
  };
  for (const auto& t : tolerances) {
    SCOPED_TRACE(t.comment);
    float largest = 0.0f;
    double squares = 0.0;
    long within = 0;
    for (int p = 0; p < validation_count; ++p) {
      // A pair is 6 floats, 3 inputs and then their 3 targets, so pair 2 has its inputs at 12 to
      // 14 and its targets at 15 to 17.
      const float* pair = validation_pairs.data() + 6 * p;
      float outputs[3];
      ASSERT_EQ(synova_run(net.get(), pair, outputs), SYNOVA_OK);
      bool all = true;
      for (int i = 0; i < 3; ++i) {
        // The error is narrowed to float first, and its square is then summed in double, pair by
        // pair and output by output. The results are compared by their bits, so summing in another
        // order or width could change the last bits of the mean.
        const auto e = static_cast<float>(static_cast<double>(pair[3 + i]) - static_cast<double>(outputs[i]));
        largest = std::max(largest, std::fabs(e));
        squares += static_cast<double>(e) * static_cast<double>(e);
        all = all && std::fabs(e) <= t.tolerance;
      }
      // A pair counts once, and only if all three of its outputs are within the tolerance; two
      // good outputs out of three add nothing.
      if (all && t.tolerance >= 0.0f) ++within;
    }
    synova_measures got;
    ASSERT_EQ(synova_measure(net.get(), validation_pairs.data(), validation_count, t.tolerance, &got), SYNOVA_OK);
    // The mean is over single outputs, not pairs: 7 pairs of 3 outputs divide the sum by 21.
    const synova_measures expected{validation_count, largest, squares / (validation_count * 3.0), within};
    EXPECT_TRUE(same_bits(got, expected)) << shown(got) << " expected " << shown(expected);
  }
}

// Every refusal here must leave the weights alone: the network is saved before the first call and
// after the last, and the two files must be equal.
TEST_F(TrainWith, RefusesArgumentsOutOfRange) {
  const net_handle net = start();
  const std::string before = saved(net.get(), "before.wts");
  static const struct {
    const char* comment;
    // The lambdas capture nothing, which is what lets them convert to plain function pointers; the
    // pairs they use are globals.
    void (*spoil)(synova_train_options&);
  } cases[] = {
      {"a rate that is no number", [](synova_train_options& o) { o.rate = NAN; }},
      {"an infinite tolerance", [](synova_train_options& o) { o.tolerance = INFINITY; }},
      {"no pass", [](synova_train_options& o) { o.max_passes = 0; }},
      {"threads beyond the most", [](synova_train_options& o) { o.threads = 1025; }},
      {"negative threads", [](synova_train_options& o) { o.threads = -1; }},
      {"a negative patience", [](synova_train_options& o) {
         // Validation is complete here, so that the negative patience is the only thing wrong.
         // Without it the call could be refused for the same reason as the next case.
         o.validation = validation_pairs.data();
         o.validation_count = validation_count;
         o.patience = -1;
       }},
      {"a patience without validation", [](synova_train_options& o) { o.patience = 5; }},
      {"validation pairs without a count", [](synova_train_options& o) { o.validation = validation_pairs.data(); }},
      {"a count without validation pairs", [](synova_train_options& o) { o.validation_count = 3; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    // Fresh options for each case, or an earlier case's bad field would still be set and hide
    // whether the new one is refused.
    synova_train_options o = options_with(nullptr);
    c.spoil(o);
    EXPECT_EQ(synova_train_with(net.get(), training_pairs.data(), training_count, &o, nullptr), SYNOVA_INVALID);
  }
  // Valid options from here on, so that each refusal comes from the one bad argument in the call.
  synova_train_options o = options_with(nullptr);
  EXPECT_EQ(synova_train_with(nullptr, training_pairs.data(), training_count, &o, nullptr), SYNOVA_INVALID);
  EXPECT_EQ(synova_train_with(net.get(), nullptr, training_count, &o, nullptr), SYNOVA_INVALID);
  EXPECT_EQ(synova_train_with(net.get(), training_pairs.data(), 0, &o, nullptr), SYNOVA_INVALID);
  synova_measures m;
  // No pairs is an error here, as it is in training, while synova_run_many accepts a count of 0.
  EXPECT_EQ(synova_measure(net.get(), validation_pairs.data(), 0, 0.1f, &m), SYNOVA_INVALID);
  EXPECT_EQ(synova_measure(net.get(), nullptr, 1, 0.1f, &m), SYNOVA_INVALID);
  EXPECT_EQ(synova_measure(net.get(), validation_pairs.data(), 1, NAN, &m), SYNOVA_INVALID);
  EXPECT_EQ(synova_measure(net.get(), validation_pairs.data(), 1, 0.1f, nullptr), SYNOVA_INVALID);
  EXPECT_EQ(synova_measure(nullptr, validation_pairs.data(), 1, 0.1f, &m), SYNOVA_INVALID);
  EXPECT_EQ(saved(net.get(), "after.wts"), before);
  // Null options are the defaults.
  synova_train_outcome outcome;
  EXPECT_EQ(synova_train_with(net.get(), training_pairs.data(), training_count, nullptr, &outcome), SYNOVA_OK);
  EXPECT_EQ(outcome.converged, 1);
}

// A fault in a measure leaves the network usable, as one in synova_run does.
TEST(Measure, AFaultIsReportedAndTheNetworkGoesOn) {
  temp_dir dir;
  // The input's weight is -800 and the bias weight 0: an input of 1 overflows the exponential, an
  // input of 0 gives 0.5.
  dir.write("fault.wts", "@1.0 2\n2 1\n0 -800\n");
  const net_handle net = hold(synova_load(dir.file("fault.wts").c_str(), nullptr, 0));
  ASSERT_NE(net, nullptr);
  const float faulting[] = {1.0f, 0.5f};
  const float fine[] = {0.0f, 0.5f};
  // Values no measure can give, so that an untouched result shows: after the fault pairs is still
  // -1.
  synova_measures m{-1, -1.0f, -1.0, -1};
  EXPECT_EQ(synova_measure(net.get(), faulting, 1, 0.1f, &m), SYNOVA_FAULT);
  EXPECT_NE(std::string(synova_fault(net.get())), "");
  EXPECT_EQ(m.pairs, -1);
  EXPECT_EQ(synova_measure(net.get(), fine, 1, 0.1f, &m), SYNOVA_OK);
  EXPECT_EQ(m.pairs, 1);
}

}  // namespace
}  // namespace synova::test
