// The training room's measures on every path and thread count against the literal reference: a
// pass's, a set's without training, the weights copied out mid-run and the best pass kept; and
// the rule of the best pass and the patience.
#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/trainer.hpp"
#include "reference/reference.hpp"
#include "support/bit_compare.hpp"
#include "support/network_builder.hpp"
#include "support/random_networks.hpp"
#include "training/held_out.hpp"
#include "training/measuring.hpp"
#include "training/pass_loop.hpp"

namespace synova {
namespace {

using test::make_case;
using test::shape_case;

// Every path, the vector ones on one thread and on three sharing every layer.
std::vector<trainer_options> configurations() {
  std::vector<trainer_options> all;
  for (kernel_path path : test::runnable_paths()) {
    all.push_back(test::shared_options(path, 1));
    // A vector path gives two entries, one thread and then three; any other path gives only the
    // single-threaded one.
    if (path == kernel_path::avx2 || path == kernel_path::avx512) all.push_back(test::shared_options(path, 3));
  }
  return all;
}

std::string name_of(const trainer_options& o) {
  // The path is dereferenced, so this takes only options that name one.
  return std::string(path_name(*o.path)) + ", " + std::to_string(o.threads) + " threads";
}

// Joins the rows end to end in their order. The tests use it for pairs, which the pass loop reads
// as one block, and for weight matrices, to match the layout copy_weights fills.
std::vector<float> flat(const std::vector<std::vector<float>>& rows) {
  std::vector<float> all;
  for (const auto& row : rows) all.insert(all.end(), row.begin(), row.end());
  return all;
}

// The measures of a set of errors, computed here from the reference's own.
struct expected_measures {
  double squares = 0.0;
  long within = 0;
  float largest = 0.0f;
  void add(const std::vector<float>& errors, bool all_within) {
    for (const float e : errors) {
      // Each error is widened to double before it is squared, and the squares are added in the
      // order of the pairs and outputs. The mean is compared bit for bit, so another order or a
      // float product could fail the tests.
      squares += static_cast<double>(e) * static_cast<double>(e);
      largest = std::max(largest, std::fabs(e));
    }
    // Counted once for a pair, whatever its number of outputs, while the squares above are summed
    // over each output.
    if (all_within) ++within;
  }
  double mse(std::size_t pairs, std::size_t outputs) const {
    // The mean is over outputs, not pairs: squares adding up to 2.0 over 4 pairs of 2 outputs give
    // 2.0 / 8 = 0.25.
    return squares / (static_cast<double>(pairs) * static_cast<double>(outputs));
  }
};

void expect_same(const pass_measures& got, long pairs, float max_error, double mse, long within) {
  EXPECT_EQ(got.pairs, pairs);
  // Comparing the bits asks for the very same number: 0.0 and -0.0 differ here though == calls
  // them equal, and a NaN matches one of the same bits.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(got.max_error), std::bit_cast<std::uint32_t>(max_error))
      << test::hex(got.max_error) << " expected " << test::hex(max_error);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(got.mse), std::bit_cast<std::uint64_t>(mse)) << got.mse << " expected " << mse;
  EXPECT_EQ(got.within, within);
}

constexpr long passes_measured = 4;

TEST(PassMeasures, EachPassIsMeasuredFromTheErrorsBeforeEachUpdate) {
  const std::vector<trainer_options> all = configurations();
  std::mt19937 rng(23);
  for (int trial = 0; trial < 40; ++trial) {
    // The two arguments vary out of step, so six trials in a row cover each pairing of 2, 3 and 4
    // with 90 and 12: trial 0 takes 2 and 90, trial 1 takes 3 and 12, trial 3 takes 2 and 12.
    const shape_case c = make_case(rng, 2 + trial % 3, trial % 2 == 0 ? 90 : 12, 9);
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    // The reference, pass by pass.
    reference::ref_network ref = reference::make_network(c.widths);
    ref.W = c.weights;
    ref.beta = c.beta;
    ref.epsilon = c.epsilon;
    std::vector<expected_measures> expected(passes_measured);
    std::vector<float> maxerr;
    for (long pass = 0; pass < passes_measured; ++pass) {
      // Cleared at the start of each pass, so the figure saved after it belongs to that pass
      // alone; the weights carry over from pass to pass.
      ref.MAXERR = 0.0f;
      for (const auto& pair : c.pairs) {
        const int within = reference::train_pair(ref, pair.data());
        // The errors are taken straight after their own pair, before the next pair is trained.
        expected[static_cast<std::size_t>(pass)].add(ref.ERROR, within != 0);
      }
      maxerr.push_back(ref.MAXERR);
    }
    const std::vector<float> pairs = flat(c.pairs);
    const auto count = static_cast<int>(c.pairs.size());
    const auto outputs = static_cast<std::size_t>(c.widths.back());
    for (const trainer_options& options : all) {
      SCOPED_TRACE(name_of(options));
      test::scoped_network net(c.widths, c.weights);
      net->beta = c.beta;
      net->epsilon = c.epsilon;
      pass_loop loop(net.get(), pairs.data(), count);
      trainer t(net.get(), options);
      std::vector<pass_measures> got;
      // The second callback adds a pass's measures at its end and the first reads how many there
      // are, so the run stops after the fourth pass unless it converges sooner.
      loop.run(
          t, [&] { return static_cast<long>(got.size()) == passes_measured; },
          [&] { got.push_back(loop.last_pass()); });
      // A pass without an update ends the run.
      ASSERT_GE(got.size(), 1u);
      // Goes over the passes the loop really made. The reference always runs four, so after an
      // early convergence its later entries are left uncompared.
      for (std::size_t p = 0; p < got.size(); ++p) {
        SCOPED_TRACE(testing::Message() << "pass " << p + 1);
        expect_same(got[p], count, maxerr[p], expected[p].mse(c.pairs.size(), outputs), expected[p].within);
      }
    }
  }
}

// The dialogue stops a pass anywhere and goes on; a pass after convergence starts afresh.
TEST(PassMeasures, APassStoppedAndResumedIsMeasuredWhole) {
  std::mt19937 rng(5);
  const shape_case c = make_case(rng, 3, 8, 7);
  const std::vector<float> pairs = flat(c.pairs);
  const auto count = static_cast<int>(c.pairs.size());
  std::vector<pass_measures> whole, pieces;
  // The same training is run twice from the same weights, first with no stops inside a pass and
  // then in stretches; the first run is the yardstick for the second.
  for (auto* into : {&whole, &pieces}) {
    test::scoped_network net(c.widths, c.weights);
    net->beta = c.beta;
    // With a tolerance of 0 any error other than zero calls for an update, which keeps convergence
    // from cutting the passes short.
    net->epsilon = 0.0f;
    // The loop lives outside the stretches, so it has to carry its place in the set and the
    // measures of the unfinished pass from one trainer to the next.
    pass_loop loop(net.get(), pairs.data(), count);
    while (into->size() < 3) {
      // Stretches of 3 pairs, each with a trainer of its own, across the ends of the passes.
      trainer t(net.get(), kernel_path::plain);
      // The counter is compared before it is raised, so the stop answers false three times and
      // true on the fourth call, after three pairs. In a set of 7 pairs the third stretch would
      // take the last pair and the first two of the next pass.
      int in_stretch = 0;
      loop.run(
          t, [&] { return into->size() == 3 || (into == &pieces && in_stretch++ == 3); },
          [&] { into->push_back(loop.last_pass()); });
    }
  }
  ASSERT_EQ(whole.size(), pieces.size());
  for (std::size_t p = 0; p < whole.size(); ++p)
    expect_same(pieces[p], whole[p].pairs, whole[p].max_error, whole[p].mse, whole[p].within);
}

TEST(PairMeasure, MeasuresTheOutputsOfTheForwardPassWithoutTraining) {
  const std::vector<trainer_options> all = configurations();
  std::mt19937 rng(41);
  for (int trial = 0; trial < 30; ++trial) {
    const shape_case c = make_case(rng, 2 + trial % 3, trial % 2 == 0 ? 70 : 10, 11);
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    // Every third trial, from trial 0, has a negative tolerance, under which no pair may count as
    // within; the others use one wider than the network's own epsilon.
    const float tolerance = trial % 3 == 0 ? -1.0f : c.epsilon + 0.2f;
    reference::ref_network ref = reference::make_network(c.widths);
    ref.W = c.weights;
    expected_measures expected;
    std::vector<float> largest;
    for (const auto& pair : c.pairs) {
      const auto inputs = static_cast<std::size_t>(c.widths.front() - 1);
      // Node 0 of the input layer is the bias node, so the inputs sit one place further on:
      // pair[0] goes to X[0][1].
      ref.X[0][0] = 1.0f;
      for (std::size_t r = 0; r < inputs; ++r) ref.X[0][r + 1] = pair[r];
      reference::forward(ref);
      std::vector<float> errors;
      bool within = tolerance >= 0.0f;
      float own = 0.0f;
      for (std::size_t i = 0; i < ref.X.back().size(); ++i) {
        // The targets follow the inputs in a pair: with 2 inputs the first target is pair[2]. The
        // difference is formed in double and then rounded to float, as its bits are compared
        // later.
        const auto e = static_cast<float>(static_cast<double>(pair[inputs + i]) - static_cast<double>(ref.X.back()[i]));
        errors.push_back(e);
        // An error equal to the tolerance still counts as within, and one output beyond it rules
        // out the whole pair.
        within = within && !(std::fabs(e) > tolerance);
        own = std::max(own, std::fabs(e));
      }
      largest.push_back(own);
      expected.add(errors, within);
    }
    const std::vector<float> pairs = flat(c.pairs);
    for (const trainer_options& options : all) {
      SCOPED_TRACE(name_of(options));
      test::scoped_network net(c.widths, c.weights);
      const std::vector<float> before = flat(c.weights);
      trainer t(net.get(), options);
      pair_measure measure(net.get(), tolerance);
      std::vector<float> seen;
      const pass_measures got =
          measure.run(t, pairs.data(), static_cast<int>(c.pairs.size()), [&](const measured_pair& p) {
            // Before the push, the size of seen is the number of pairs handed over so far, so this
            // checks that they come in order, from index 0, with none skipped.
            EXPECT_EQ(p.index, static_cast<int>(seen.size()));
            seen.push_back(p.largest);
          });
      expect_same(got, static_cast<long>(c.pairs.size()), expected.largest,
                  expected.mse(c.pairs.size(), static_cast<std::size_t>(c.widths.back())), expected.within);
      EXPECT_EQ(test::first_mismatch("largest", seen.data(), largest.data(), largest.size()), "");
      // Measuring must leave the weights alone, so the trainer's copy is compared with the weights
      // the network was built from.
      std::vector<float> after(before.size());
      t.copy_weights(after.data());
      EXPECT_EQ(test::first_mismatch("W", after.data(), before.data(), before.size()), "");
    }
  }
}

// The weights a trainer copies out in the middle of a run are the reference's at that pair, and
// the copy disturbs nothing that follows.
TEST(TrainerCopy, CopiesTheWeightsAsTheyStandMidRun) {
  const std::vector<trainer_options> all = configurations();
  std::mt19937 rng(3);
  for (int trial = 0; trial < 30; ++trial) {
    const shape_case c = make_case(rng, 2 + trial % 4, trial % 2 == 0 ? 120 : 9, 10);
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    reference::ref_network ref = reference::make_network(c.widths);
    ref.W = c.weights;
    ref.beta = c.beta;
    ref.epsilon = c.epsilon;
    std::vector<std::vector<float>> at;  // after each pair
    for (const auto& pair : c.pairs) {
      reference::train_pair(ref, pair.data());
      // flat returns a new vector, so each entry keeps the weights as they were after its pair
      // while the reference trains on.
      at.push_back(flat(ref.W));
    }
    for (const trainer_options& options : all) {
      SCOPED_TRACE(name_of(options));
      test::scoped_network net(c.widths, c.weights);
      net->beta = c.beta;
      net->epsilon = c.epsilon;
      {
        // The trainer's scope closes before the network's matrices are read below, so that
        // comparison sees what the trainer left in them when it went.
        trainer t(net.get(), options);
        std::vector<float> copy(at.front().size());
        for (std::size_t p = 0; p < c.pairs.size(); ++p) {
          t.train_pair(c.pairs[p].data());
          // Copies are taken after pairs 1, 4, 7 and so on, counted from 0. The pairs trained
          // between two copies would show any harm a copy had done.
          if (p % 3 != 1) continue;
          t.copy_weights(copy.data());
          ASSERT_EQ(test::first_mismatch("W", copy.data(), at[p].data(), copy.size()), "") << "pair " << p;
        }
      }
      for (std::size_t i = 0; i + 1 < c.widths.size(); ++i)
        ASSERT_EQ(test::first_mismatch("W", net->W[i]->Matrix[0], ref.W[i].data(), ref.W[i].size()), "");
    }
  }
}

// The watch keeps the weights of the pass it names best, on every path.
TEST(HeldOutWatch, RestoresTheBestPassesWeights) {
  const std::vector<trainer_options> all = configurations();
  std::mt19937 rng(8);
  for (int trial = 0; trial < 12; ++trial) {
    shape_case c = make_case(rng, 3, trial % 2 == 0 ? 80 : 9, 8);
    // A tolerance of 0 keeps nearly every pair updating, so the passes differ in their weights and
    // restoring the wrong one shows.
    c.epsilon = 0.0f;
    c.beta = 2.0f;
    // Held-out pairs of the same widths, unlike the training ones.
    std::vector<float> validation;
    std::mt19937 values(trial);
    std::uniform_real_distribution<float> any(0.0f, 1.0f);
    // Five pairs of inputs and targets: widths of 3 in front and 1 at the back make 3 values a
    // pair, 15 in all.
    for (std::size_t v = 0; v < 5 * static_cast<std::size_t>(c.widths.front() - 1 + c.widths.back()); ++v)
      validation.push_back(any(values));
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    const std::vector<float> pairs = flat(c.pairs);
    for (const trainer_options& options : all) {
      SCOPED_TRACE(name_of(options));
      test::scoped_network net(c.widths, c.weights);
      net->beta = c.beta;
      net->epsilon = c.epsilon;
      held_out_watch watch(net.get(), {validation.data(), 5, 0, true});
      std::vector<std::vector<float>> after_pass;
      pass_loop loop(net.get(), pairs.data(), static_cast<int>(c.pairs.size()));
      {
        trainer t(net.get(), options);
        loop.run(
            t, [&] { return loop.cycle() == 12; },
            [&] {
              // The watch and the test's own copy both look at the trainer at the end of the same
              // pass, before another pair is trained, so entry 0 of after_pass holds the weights
              // after pass 1.
              watch.after_pass(t, loop.cycle());
              after_pass.emplace_back(flat(c.weights).size());
              t.copy_weights(after_pass.back().data());
            });
      }
      // Passes count from 1, so a best pass of 0 would make the index below wrap round.
      ASSERT_GE(watch.best_pass(), 1);
      // Done after the trainer is gone, so the matrices compared are those the restore wrote, not
      // ones still in training.
      watch.restore_best(net.get());
      const std::vector<float>& best = after_pass[static_cast<std::size_t>(watch.best_pass() - 1)];
      // Marks where each matrix starts in the flat copy, which holds them one after another.
      std::size_t at = 0;
      for (std::size_t i = 0; i + 1 < c.widths.size(); ++i) {
        const std::size_t size = c.weights[i].size();
        ASSERT_EQ(test::first_mismatch("W", net->W[i]->Matrix[0], best.data() + at, size), "") << "matrix " << i;
        at += size;
      }
    }
  }
}

TEST(BestPassRule, TheFirstLowestMseAndThePatience) {
  static const struct {
    const char* comment;
    long patience;
    std::vector<double> mse;  // of passes 1, 2, ...
    long best;                // the best pass after them
    long stop;                // the pass the patience stops at, or 0
  } cases[] = {
      {"falling: every pass is the best", 1, {0.5, 0.4, 0.3}, 3, 0},
      {"patience 1: the first pass no lower stops", 1, {0.5, 0.4, 0.45, 0.1}, 2, 3},
      {"a tie is no improvement", 1, {0.5, 0.4, 0.4}, 2, 3},
      {"a tie keeps the first pass", 0, {0.5, 0.4, 0.4, 0.4}, 2, 0},
      {"the best at pass 1", 2, {0.2, 0.3, 0.25, 0.1}, 1, 3},
      {"a lower mse in time resets the count", 2, {0.5, 0.6, 0.4, 0.45, 0.41, 0.3}, 3, 5},
      {"no patience never stops", 0, {0.1, 0.2, 0.3, 0.4}, 1, 0},
      {"one pass short of the patience", 3, {0.1, 0.2, 0.3}, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    best_pass_rule rule(c.patience);
    // 0 stands for no best pass, as nothing has been offered yet.
    EXPECT_EQ(rule.best_pass(), 0);
    long stop = 0;
    // Stops offering once the patience has run out, so later values in a row cannot change the
    // result: in the second case the 0.1 of pass 4 is never seen.
    for (std::size_t p = 0; p < c.mse.size() && stop == 0; ++p) {
      const long pass = static_cast<long>(p) + 1;
      rule.offer(pass, c.mse[p]);
      // Asked after the pass's own mse has been offered, so a new best counts at once. With
      // patience 2 and 0.5, 0.6, 0.4, 0.45, 0.41, pass 3 becomes the best, pass 4 is one past it,
      // and pass 5, two past it, stops the run.
      if (rule.ran_out(pass)) stop = pass;
    }
    EXPECT_EQ(rule.best_pass(), c.best);
    EXPECT_EQ(stop, c.stop);
  }
}

}  // namespace
}  // namespace synova
