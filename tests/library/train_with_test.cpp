// synova_train_with and synova_interrupt: synova_train's bits, each pass's measures against the
// reference, synova_measure and the log, the kept best network bit for bit, and the stops
// (callback, patience, interrupt).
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

#include "library/train_with_support.hpp"
#include "support/e2e.hpp"

namespace synova::test {
namespace {

// Checks training runs by repeating them from the same starting network along a second route,
// namely the reference, the simpler library calls or the command line, and demanding equal bits
// rather than near values. Apart from the check of the defaults, the tests share a fixture whose
// start() gives that network, while a recorder hooked in through the options collects the measures
// pass by pass. The recorder's vectors count from 0 and passes from 1, so pass P is read at index
// P - 1. Where a comparison run is trained with literal rate and tolerance, these must match what
// options_with set or what the test put in its place.
TEST(TrainOptions, TheDefaultsAreTheHeadersOnes) {
  synova_train_options o;
  // Filled with a nonzero pattern first, so that a field the init function leaves untouched shows
  // up instead of passing as a lucky zero or null.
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
  // The tolerance decides which pairs are left unchanged, so a tight and a loose value give
  // different mixes of updated and skipped pairs.
  for (const float tolerance : {0.05f, 0.2f}) {
    SCOPED_TRACE(tolerance);
    recorder r;
    const net_handle net = start();
    synova_train_options o = options_with(&r, tolerance);
    o.max_passes = 40;
    synova_train_outcome outcome;
    const int status = synova_train_with(net.get(), training_pairs.data(), training_count, &o, &outcome);
    // Either ending will do, since 40 passes may or may not be enough at a given tolerance; the
    // comparison below follows however many passes were run.
    ASSERT_TRUE(status == SYNOVA_OK || status == SYNOVA_NOT_CONVERGED) << status;
    ASSERT_GE(outcome.passes, 10) << "the case needs passes that update and passes that do not";
    ASSERT_EQ(static_cast<long>(r.training.size()), outcome.passes);
    EXPECT_EQ(r.passes_without_validation, outcome.passes);

    // Built once per tolerance, outside the loop over passes, because its weights have to carry
    // over from one pass to the next as the trained network's do.
    reference::ref_network ref = reference_network();
    ref.epsilon = tolerance;
    for (long pass = 1; pass <= outcome.passes; ++pass) {
      SCOPED_TRACE(pass);
      // The largest error builds up over the pairs of a pass and is read after the last of them,
      // so it has to start from zero again or it would cover the whole run.
      ref.MAXERR = 0.0f;
      double squares = 0.0;
      long within = 0;
      for (int p = 0; p < training_count; ++p) {
        // A pair is six floats, three inputs and then three targets, so pair 2 starts at float 12.
        // ERROR must be read before the next call replaces it.
        within += reference::train_pair(ref, training_pairs.data() + 6 * p);
        for (const float e : ref.ERROR) squares += static_cast<double>(e) * static_cast<double>(e);
      }
      // The mean is over pairs times three outputs: with 10 pairs the sum of squares is divided by
      // 30. As the result is compared in bits, the squares must also be added in the same order,
      // pair by pair and output by output.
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
  // The expected status comes from synova_train itself, so the test need not know which limits are
  // enough to converge.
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
    // Comparing the bit patterns tells 0 from -0, which a float comparison would take as equal.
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
  // Without this the run would hand back the best validation pass's network, and the comparison
  // with 30 passes at the end would hold only if that pass were the last.
  o.keep_last = 1;
  synova_train_outcome outcome;
  // Converging early would leave fewer than 30 entries, and the lookups of passes 17 and 30 below
  // rely on all of them.
  ASSERT_EQ(synova_train_with(net.get(), training_pairs.data(), training_count, &o, &outcome), SYNOVA_NOT_CONVERGED);
  ASSERT_EQ(r.validation.size(), 30u);
  EXPECT_EQ(r.passes_without_validation, 0);
  for (const long pass : {1L, 2L, 17L, 30L}) {
    SCOPED_TRACE(pass);
    // A fresh network is trained for exactly this many passes: for pass 17 it stops at 17 and is
    // compared with entry 16 of the recorder.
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
  // Also shows that the outcome may be null when the caller wants just the callback's figures.
  ASSERT_EQ(synova_train_with(net.get(), training_pairs.data(), training_count, &o, nullptr), SYNOVA_NOT_CONVERGED);

  dir_.write("train.set", as_text(training_pairs, 6));
  dir_.write("valid.set", as_text(validation_pairs, 6));
  // Rate, tolerance, pass limit and both sets repeat the library call above; a difference in any
  // of them would change the log.
  const program_result cli = run_command({"train", "--net", "start.wts", "--rate", "0.75", "--tolerance", "0.05",
                                          "--set", "train.set", "--validate", "valid.set", "--max-passes", "40",
                                          "--log", "run.csv"},
                                         dir_.path());
  ASSERT_EQ(cli.exit_status, 1) << cli.errors;
  std::string expected = "pass,max_error,mse,within,val_max_error,val_mse,val_within\n";
  // Gives three columns, each led by its comma, so a pass number followed by the training and the
  // validation text makes the header's seven columns.
  const auto columns = [](const synova_measures& m) {
    // to_chars writes the shortest digits that read back to the same double and adds no
    // terminator, hence the byte held back for it.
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

// The callback's stop, the patience and an interrupt each end the run with SYNOVA_STOPPED.
TEST_F(TrainWith, TheCallbackStopsTheRunAfterItsPass) {
  recorder r;
  // The stop is asked for once pass 9 is complete, so that pass counts, is recorded and stays in
  // the weights.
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
  // The callback interrupts through this pointer, so it must be set before training starts.
  r.net = net.get();
  synova_train_options o = options_with(&r);
  synova_train_outcome outcome;
  EXPECT_EQ(synova_train_with(net.get(), training_pairs.data(), training_count, &o, &outcome), SYNOVA_STOPPED);
  EXPECT_EQ(outcome.passes, 4);
  const net_handle four = start();
  synova_train(four.get(), training_pairs.data(), training_count, 0.75f, 0.05f, 4, nullptr, nullptr);
  // Had even one pair of pass 5 been trained, the weights would differ from those of a plain
  // four-pass run.
  EXPECT_EQ(saved(net.get(), "interrupted.wts"), saved(four.get(), "four.wts"));

  // From another thread, into a run that would not end by itself; a later call starts afresh.
  synova_train_options forever = options_with(nullptr, 0.0f);
  std::atomic<bool> started{false};
  std::thread stopper([&] {
    while (!started.load()) std::this_thread::yield();
    // Gives the main thread time to enter the training call and finish at least one pass, which
    // the check on outcome.passes needs.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    synova_interrupt(net.get());
  });
  started.store(true);
  EXPECT_EQ(synova_train_with(net.get(), training_pairs.data(), training_count, &forever, &outcome), SYNOVA_STOPPED);
  // Joined before the next call, so that the interrupt cannot land in that run.
  stopper.join();
  EXPECT_GT(outcome.passes, 0);
  // An interrupt still pending from the run before would end this one as stopped; reaching three
  // passes shows that none is.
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
    // Replaces the rate options_with set, so the comparison run below has to pass 4.0 as well.
    o.rate = 4.0f;
    o.patience = stop.patience;
    o.max_passes = stop.max_passes;
    synova_train_outcome outcome;
    ASSERT_EQ(synova_train_with(net.get(), training_pairs.data(), training_count, &o, &outcome), stop.status);
    ASSERT_GE(outcome.best_pass, 1);
    // If the best pass were the last, keeping the best and keeping the last would give the same
    // network and the test could not tell them apart.
    ASSERT_LT(outcome.best_pass, outcome.passes) << "the case needs a best pass before the last";
    EXPECT_TRUE(same_bits(outcome.best_validation, r.validation[static_cast<std::size_t>(outcome.best_pass - 1)]));
    // The strict check before the best pass and the loose one from it onwards settle ties in
    // favour of the earlier pass: with mses of 0.3, 0.2 and 0.2 the best is pass 2.
    for (std::size_t p = 0; p < r.validation.size(); ++p) {
      // Before the best pass every mse is higher; after it none is lower.
      if (static_cast<long>(p) + 1 < outcome.best_pass) {
        EXPECT_GT(r.validation[p].mse, outcome.best_validation.mse) << "pass " << p + 1;
      } else {
        EXPECT_GE(r.validation[p].mse, outcome.best_validation.mse) << "pass " << p + 1;
      }
    }
    if (stop.patience > 0) {
      // Patience counts passes since the best one: with a patience of 3 and the best at pass 12,
      // the run ends after pass 15.
      EXPECT_EQ(outcome.passes, outcome.best_pass + stop.patience);
    }

    const net_handle best = start();
    // Training for best_pass passes from the same start rebuilds the network that should have been
    // kept, with no validation involved.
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

}  // namespace
}  // namespace synova::test

