// synova_train_with, synova_measure and synova_interrupt: the same bits as synova_train, each
// pass's measures against the literal reference, validation measures equal to synova_measure of
// the network after that pass, the kept best network bit for bit, the stops (callback, patience,
// interrupt) and the arguments refused.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "library/library_support.hpp"
#include "reference/reference.hpp"
#include "support/e2e.hpp"
#include "support/temp_dir.hpp"

namespace synova::test {
namespace {

// A 4-6-3 network (bias nodes included: 3 inputs) with weights that are whole 64ths, so that its
// file gives the reference the very same floats.
reference::ref_network reference_network() {
  reference::ref_network n = reference::make_network({4, 6, 3});
  const std::vector<float> w = spread(4 * 6 + 6 * 3, 31, -1.0f, 1.0f);
  std::size_t k = 0;
  for (auto& matrix : n.W)
    for (float& v : matrix) v = std::round(w[k++] * 64.0f) / 64.0f;
  n.beta = 0.75f;
  return n;
}

std::vector<float> pairs_of(int count, unsigned seed) {
  std::vector<float> pairs;
  const std::vector<float> x = spread(static_cast<std::size_t>(count) * 3, seed, -1.0f, 1.0f);
  const std::vector<float> t = spread(static_cast<std::size_t>(count) * 3, seed + 1, 0.1f, 0.9f);
  for (std::size_t p = 0; p < static_cast<std::size_t>(count); ++p) {
    pairs.insert(pairs.end(), x.begin() + static_cast<std::ptrdiff_t>(3 * p), x.begin() + static_cast<std::ptrdiff_t>(3 * p + 3));
    pairs.insert(pairs.end(), t.begin() + static_cast<std::ptrdiff_t>(3 * p), t.begin() + static_cast<std::ptrdiff_t>(3 * p + 3));
  }
  return pairs;
}

const std::vector<float> training_pairs = pairs_of(12, 5);
const std::vector<float> validation_pairs = pairs_of(7, 9);
constexpr int training_count = 12;
constexpr int validation_count = 7;

class TrainWith : public ::testing::Test {
 protected:
  TrainWith() { dir_.write("start.wts", reference::weights_file(reference_network())); }
  net_handle start() const { return hold(synova_load(dir_.file("start.wts").c_str(), nullptr, 0)); }
  std::string saved(synova_network* net, const char* name) const {
    EXPECT_EQ(synova_save(net, dir_.file(name).c_str()), SYNOVA_OK);
    return dir_.read(name);
  }
  temp_dir dir_;
};

bool same_bits(const synova_measures& a, const synova_measures& b) {
  return a.pairs == b.pairs && std::bit_cast<std::uint32_t>(a.max_error) == std::bit_cast<std::uint32_t>(b.max_error) &&
         std::bit_cast<std::uint64_t>(a.mse) == std::bit_cast<std::uint64_t>(b.mse) && a.within == b.within;
}

std::string shown(const synova_measures& m) {
  char text[128];
  std::snprintf(text, sizeof text, "{pairs %ld, max_error %a, mse %a, within %ld}", m.pairs,
                static_cast<double>(m.max_error), m.mse, m.within);
  return text;
}

// What the callback saw, and when it stops the run or interrupts it.
struct recorder {
  std::vector<synova_measures> training;
  std::vector<synova_measures> validation;
  long passes_without_validation = 0;
  long stop_at = 0;       // returns nonzero after this pass
  long interrupt_at = 0;  // calls synova_interrupt after this pass
  synova_network* net = nullptr;
};

int record(void* context, long pass, const synova_measures* training, const synova_measures* validation) {
  auto& r = *static_cast<recorder*>(context);
  EXPECT_EQ(pass, static_cast<long>(r.training.size()) + 1);
  r.training.push_back(*training);
  if (validation != nullptr)
    r.validation.push_back(*validation);
  else
    ++r.passes_without_validation;
  if (pass == r.interrupt_at) synova_interrupt(r.net);
  return pass == r.stop_at ? 1 : 0;
}

synova_train_options options_with(recorder* r, float tolerance = 0.05f) {
  synova_train_options o;
  synova_train_options_init(&o);
  o.rate = 0.75f;
  o.tolerance = tolerance;
  if (r != nullptr) {
    o.after_pass = record;
    o.context = r;
  }
  return o;
}

TEST(TrainOptions, TheDefaultsAreTheHeadersOnes) {
  synova_train_options o;
  std::memset(&o, 0x5a, sizeof o);
  synova_train_options_init(&o);
  EXPECT_EQ(o.rate, 1.0f);
  EXPECT_EQ(o.tolerance, 0.1f);
  EXPECT_EQ(o.max_passes, LONG_MAX);
  EXPECT_EQ(o.validation, nullptr);
  EXPECT_EQ(o.validation_count, 0);
  EXPECT_EQ(o.patience, 0);
  EXPECT_EQ(o.keep_last, 0);
  EXPECT_EQ(o.threads, 0);
  EXPECT_EQ(o.after_pass, nullptr);
  EXPECT_EQ(o.context, nullptr);
}

// Every pass's training measures against the reference trained pair by pair: the errors it
// formed before each update, squared and summed in double, and the pairs it left unchanged.
TEST_F(TrainWith, EachPassesMeasuresAreThoseOfTheReference) {
  for (const float tolerance : {0.05f, 0.2f}) {
    SCOPED_TRACE(tolerance);
    recorder r;
    const net_handle net = start();
    synova_train_options o = options_with(&r, tolerance);
    o.max_passes = 40;
    synova_train_outcome outcome;
    const int status = synova_train_with(net.get(), training_pairs.data(), training_count, &o, &outcome);
    ASSERT_TRUE(status == SYNOVA_OK || status == SYNOVA_NOT_CONVERGED) << status;
    ASSERT_GE(outcome.passes, 10) << "the case needs passes that update and passes that do not";
    ASSERT_EQ(static_cast<long>(r.training.size()), outcome.passes);
    EXPECT_EQ(r.passes_without_validation, outcome.passes);

    reference::ref_network ref = reference_network();
    ref.epsilon = tolerance;
    for (long pass = 1; pass <= outcome.passes; ++pass) {
      SCOPED_TRACE(pass);
      ref.MAXERR = 0.0f;
      double squares = 0.0;
      long within = 0;
      for (int p = 0; p < training_count; ++p) {
        within += reference::train_pair(ref, training_pairs.data() + 6 * p);
        for (const float e : ref.ERROR) squares += static_cast<double>(e) * static_cast<double>(e);
      }
      const synova_measures expected{training_count, ref.MAXERR, squares / (training_count * 3.0), within};
      const synova_measures& got = r.training[static_cast<std::size_t>(pass - 1)];
      EXPECT_TRUE(same_bits(got, expected)) << shown(got) << " expected " << shown(expected);
    }
    EXPECT_TRUE(same_bits(outcome.training, r.training.back()));
    EXPECT_EQ(outcome.best_pass, 0);
    EXPECT_EQ(outcome.validation.pairs, 0);
  }
}

// Without validation and without a stop, the weights and the figures are synova_train's.
TEST_F(TrainWith, GivesTheBitsOfSynovaTrain) {
  for (const long limit : {1L, 25L, 100000L}) {
    SCOPED_TRACE(limit);
    const net_handle plain = start();
    long passes = 0;
    float max_error = 0.0f;
    const int expected = synova_train(plain.get(), training_pairs.data(), training_count, 0.75f, 0.05f, limit,
                                      &passes, &max_error);
    const net_handle net = start();
    synova_train_options o = options_with(nullptr);
    o.max_passes = limit;
    o.threads = 1;
    synova_train_outcome outcome;
    EXPECT_EQ(synova_train_with(net.get(), training_pairs.data(), training_count, &o, &outcome), expected);
    EXPECT_EQ(outcome.passes, passes);
    EXPECT_EQ(outcome.converged, expected == SYNOVA_OK ? 1 : 0);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(outcome.training.max_error), std::bit_cast<std::uint32_t>(max_error));
    EXPECT_EQ(saved(net.get(), "with.wts"), saved(plain.get(), "plain.wts"));
  }
}

// The validation measures of pass P are synova_measure's of the network trained P passes.
TEST_F(TrainWith, ValidationMeasuresAreThoseOfTheNetworkAfterThePass) {
  recorder r;
  const net_handle net = start();
  synova_train_options o = options_with(&r);
  o.max_passes = 30;
  o.validation = validation_pairs.data();
  o.validation_count = validation_count;
  o.keep_last = 1;
  synova_train_outcome outcome;
  ASSERT_EQ(synova_train_with(net.get(), training_pairs.data(), training_count, &o, &outcome), SYNOVA_NOT_CONVERGED);
  ASSERT_EQ(r.validation.size(), 30u);
  EXPECT_EQ(r.passes_without_validation, 0);
  for (const long pass : {1L, 2L, 17L, 30L}) {
    SCOPED_TRACE(pass);
    const net_handle after = start();
    ASSERT_EQ(synova_train(after.get(), training_pairs.data(), training_count, 0.75f, 0.05f, pass, nullptr, nullptr),
              SYNOVA_NOT_CONVERGED);
    synova_measures measured;
    ASSERT_EQ(synova_measure(after.get(), validation_pairs.data(), validation_count, 0.05f, &measured), SYNOVA_OK);
    const synova_measures& got = r.validation[static_cast<std::size_t>(pass - 1)];
    EXPECT_TRUE(same_bits(got, measured)) << shown(got) << " expected " << shown(measured);
  }
  EXPECT_TRUE(same_bits(outcome.validation, r.validation.back()));
  // keep_last: the network is the last pass's.
  const net_handle last = start();
  synova_train(last.get(), training_pairs.data(), training_count, 0.75f, 0.05f, 30, nullptr, nullptr);
  EXPECT_EQ(saved(net.get(), "kept.wts"), saved(last.get(), "last.wts"));
}

// The figures the callback receives are the command line's log, line for line.
TEST_F(TrainWith, TheCallbacksFiguresAreTheLogs) {
  recorder r;
  const net_handle net = start();
  synova_train_options o = options_with(&r);
  o.max_passes = 40;
  o.validation = validation_pairs.data();
  o.validation_count = validation_count;
  ASSERT_EQ(synova_train_with(net.get(), training_pairs.data(), training_count, &o, nullptr), SYNOVA_NOT_CONVERGED);

  dir_.write("train.set", as_text(training_pairs, 6));
  dir_.write("valid.set", as_text(validation_pairs, 6));
  const program_result cli = run_command({"train", "--net", "start.wts", "--rate", "0.75", "--tolerance", "0.05",
                                          "--set", "train.set", "--validate", "valid.set", "--max-passes", "40",
                                          "--log", "run.csv"},
                                         dir_.path());
  ASSERT_EQ(cli.exit_status, 1) << cli.errors;
  std::string expected = "pass,max_error,mse,within,val_max_error,val_mse,val_within\n";
  const auto columns = [](const synova_measures& m) {
    char mse[64];
    *std::to_chars(mse, mse + sizeof mse - 1, m.mse).ptr = '\0';
    std::string text = ",";
    text += fixed(m.max_error);
    text += ',';
    text += mse;
    text += ',';
    text += std::to_string(m.within);
    return text;
  };
  for (std::size_t p = 0; p < r.training.size(); ++p)
    expected += std::to_string(p + 1) + columns(r.training[p]) + columns(r.validation[p]) + "\n";
  EXPECT_EQ(dir_.read("run.csv"), expected);
}

// synova_measure against its own reading of synova_run's outputs.
TEST_F(TrainWith, MeasureIsTheMeanOfTheSquaredErrorsOfTheOutputs) {
  const net_handle net = start();
  static const struct {
    const char* comment;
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
      const float* pair = validation_pairs.data() + 6 * p;
      float outputs[3];
      ASSERT_EQ(synova_run(net.get(), pair, outputs), SYNOVA_OK);
      bool all = true;
      for (int i = 0; i < 3; ++i) {
        const auto e = static_cast<float>(static_cast<double>(pair[3 + i]) - static_cast<double>(outputs[i]));
        largest = std::max(largest, std::fabs(e));
        squares += static_cast<double>(e) * static_cast<double>(e);
        all = all && std::fabs(e) <= t.tolerance;
      }
      if (all && t.tolerance >= 0.0f) ++within;
    }
    synova_measures got;
    ASSERT_EQ(synova_measure(net.get(), validation_pairs.data(), validation_count, t.tolerance, &got), SYNOVA_OK);
    const synova_measures expected{validation_count, largest, squares / (validation_count * 3.0), within};
    EXPECT_TRUE(same_bits(got, expected)) << shown(got) << " expected " << shown(expected);
  }
}

// The callback's stop, the patience and an interrupt each end the run with SYNOVA_STOPPED.
TEST_F(TrainWith, TheCallbackStopsTheRunAfterItsPass) {
  recorder r;
  r.stop_at = 9;
  const net_handle net = start();
  synova_train_options o = options_with(&r);
  synova_train_outcome outcome;
  EXPECT_EQ(synova_train_with(net.get(), training_pairs.data(), training_count, &o, &outcome), SYNOVA_STOPPED);
  EXPECT_EQ(outcome.passes, 9);
  EXPECT_EQ(outcome.converged, 0);
  EXPECT_EQ(r.training.size(), 9u);
  const net_handle nine = start();
  synova_train(nine.get(), training_pairs.data(), training_count, 0.75f, 0.05f, 9, nullptr, nullptr);
  EXPECT_EQ(saved(net.get(), "stopped.wts"), saved(nine.get(), "nine.wts"));
}

TEST_F(TrainWith, AnInterruptStopsTheRunAfterThePairInHand) {
  // From the callback: the next pair is not trained.
  recorder r;
  const net_handle net = start();
  r.interrupt_at = 4;
  r.net = net.get();
  synova_train_options o = options_with(&r);
  synova_train_outcome outcome;
  EXPECT_EQ(synova_train_with(net.get(), training_pairs.data(), training_count, &o, &outcome), SYNOVA_STOPPED);
  EXPECT_EQ(outcome.passes, 4);
  const net_handle four = start();
  synova_train(four.get(), training_pairs.data(), training_count, 0.75f, 0.05f, 4, nullptr, nullptr);
  EXPECT_EQ(saved(net.get(), "interrupted.wts"), saved(four.get(), "four.wts"));

  // From another thread, into a run that would not end by itself; a later call starts afresh.
  synova_train_options forever = options_with(nullptr, 0.0f);
  std::atomic<bool> started{false};
  std::thread stopper([&] {
    while (!started.load()) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    synova_interrupt(net.get());
  });
  started.store(true);
  EXPECT_EQ(synova_train_with(net.get(), training_pairs.data(), training_count, &forever, &outcome), SYNOVA_STOPPED);
  stopper.join();
  EXPECT_GT(outcome.passes, 0);
  forever.max_passes = 3;
  EXPECT_EQ(synova_train_with(net.get(), training_pairs.data(), training_count, &forever, &outcome),
            SYNOVA_NOT_CONVERGED);
  EXPECT_EQ(outcome.passes, 3);
  synova_interrupt(nullptr);
}

// With validation the network kept is the best pass's, bit for bit: the same outputs as the
// network trained that many passes, whatever ended the run.
TEST_F(TrainWith, KeepsTheBestNetworkBitForBit) {
  static const struct {
    const char* comment;
    long patience;
    long max_passes;
    int status;
  } stops[] = {
      {"the patience", 3, LONG_MAX, SYNOVA_STOPPED},
      {"the pass limit", 0, 60, SYNOVA_NOT_CONVERGED},
  };
  const std::vector<float> inputs = spread(3 * 50, 77, -2.0f, 2.0f);
  for (const auto& stop : stops) {
    SCOPED_TRACE(stop.comment);
    recorder r;
    const net_handle net = start();
    synova_train_options o = options_with(&r);
    // Validation on pairs unlike the training ones, so that its mse turns back up.
    o.validation = validation_pairs.data();
    o.validation_count = validation_count;
    o.rate = 4.0f;
    o.patience = stop.patience;
    o.max_passes = stop.max_passes;
    synova_train_outcome outcome;
    ASSERT_EQ(synova_train_with(net.get(), training_pairs.data(), training_count, &o, &outcome), stop.status);
    ASSERT_GE(outcome.best_pass, 1);
    ASSERT_LT(outcome.best_pass, outcome.passes) << "the case needs a best pass before the last";
    EXPECT_TRUE(same_bits(outcome.best_validation, r.validation[static_cast<std::size_t>(outcome.best_pass - 1)]));
    for (std::size_t p = 0; p < r.validation.size(); ++p) {
      // Before the best pass every mse is higher; after it none is lower.
      if (static_cast<long>(p) + 1 < outcome.best_pass) {
        EXPECT_GT(r.validation[p].mse, outcome.best_validation.mse) << "pass " << p + 1;
      } else {
        EXPECT_GE(r.validation[p].mse, outcome.best_validation.mse) << "pass " << p + 1;
      }
    }
    if (stop.patience > 0) {
      EXPECT_EQ(outcome.passes, outcome.best_pass + stop.patience);
    }

    const net_handle best = start();
    synova_train(best.get(), training_pairs.data(), training_count, 4.0f, 0.05f, outcome.best_pass, nullptr, nullptr);
    for (std::size_t i = 0; i < inputs.size(); i += 3) {
      float got[3], expected[3];
      ASSERT_EQ(synova_run(net.get(), inputs.data() + i, got), SYNOVA_OK);
      ASSERT_EQ(synova_run(best.get(), inputs.data() + i, expected), SYNOVA_OK);
      for (int k = 0; k < 3; ++k)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(got[k]), std::bit_cast<std::uint32_t>(expected[k])) << "input " << i / 3;
    }
    EXPECT_EQ(saved(net.get(), "kept.wts"), saved(best.get(), "best.wts"));
  }
}

TEST_F(TrainWith, RefusesArgumentsOutOfRange) {
  const net_handle net = start();
  const std::string before = saved(net.get(), "before.wts");
  static const struct {
    const char* comment;
    void (*spoil)(synova_train_options&);
  } cases[] = {
      {"a rate that is no number", [](synova_train_options& o) { o.rate = NAN; }},
      {"an infinite tolerance", [](synova_train_options& o) { o.tolerance = INFINITY; }},
      {"no pass", [](synova_train_options& o) { o.max_passes = 0; }},
      {"threads beyond the most", [](synova_train_options& o) { o.threads = 1025; }},
      {"negative threads", [](synova_train_options& o) { o.threads = -1; }},
      {"a negative patience", [](synova_train_options& o) {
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
    synova_train_options o = options_with(nullptr);
    c.spoil(o);
    EXPECT_EQ(synova_train_with(net.get(), training_pairs.data(), training_count, &o, nullptr), SYNOVA_INVALID);
  }
  synova_train_options o = options_with(nullptr);
  EXPECT_EQ(synova_train_with(nullptr, training_pairs.data(), training_count, &o, nullptr), SYNOVA_INVALID);
  EXPECT_EQ(synova_train_with(net.get(), nullptr, training_count, &o, nullptr), SYNOVA_INVALID);
  EXPECT_EQ(synova_train_with(net.get(), training_pairs.data(), 0, &o, nullptr), SYNOVA_INVALID);
  synova_measures m;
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
  dir.write("fault.wts", "@1.0 2\n2 1\n0 -800\n");
  const net_handle net = hold(synova_load(dir.file("fault.wts").c_str(), nullptr, 0));
  ASSERT_NE(net, nullptr);
  const float faulting[] = {1.0f, 0.5f};
  const float fine[] = {0.0f, 0.5f};
  synova_measures m{-1, -1.0f, -1.0, -1};
  EXPECT_EQ(synova_measure(net.get(), faulting, 1, 0.1f, &m), SYNOVA_FAULT);
  EXPECT_NE(std::string(synova_fault(net.get())), "");
  EXPECT_EQ(m.pairs, -1);
  EXPECT_EQ(synova_measure(net.get(), fine, 1, 0.1f, &m), SYNOVA_OK);
  EXPECT_EQ(m.pairs, 1);
}

}  // namespace
}  // namespace synova::test
