// Keys pressed during a training run in the process, each once the run has reached a given
// point: status before the first pass, B and E in the middle of one (held against the plain
// reference, pair for pair), a negative tolerance, W, A and Q.
#include "dialogue/train.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <string>

#include "dialogue/training_run.hpp"
#include "reference/reference.hpp"

namespace synova::test {
namespace {

using reference::ref_network;

TEST_F(TrainingRun, StatusBeforeTheFirstPassShowsZeroesAndNGivesAnotherOption) {
  use_xor();
  // The condition holds from the start, so the key is there the first time it is looked for. It is
  // none of the run's commands and brings up the status line instead.
  keyboard_.key_when("x", [] { return true; });
  // The n declines to continue and leads to the Option? prompt, where A ends the run.
  keyboard_.answer("n");
  keyboard_.answer("A");
  train_network();
  const std::string tail =
      training_menu + "\nLastCycleMAXERR=0.000000 cycle=0 ß=1.000000 ε=0.100000\nContinue?Option?";
  const std::string& printed = keyboard_.output();
  // Without this check a shorter output would make the subtraction below wrap around and substr
  // throw.
  ASSERT_GE(printed.size(), tail.size());
  EXPECT_EQ(printed.substr(printed.size() - tail.size()), tail);
  // The key was seen before the first pair: no weight has moved.
  EXPECT_EQ(current_weight_bits(), reference_weight_bits(reference_network(xor_widths, xor_weights, 1.0f, 0.1f)));
  EXPECT_EQ(training_set.tset1, nullptr);
  EXPECT_EQ(net.N, 3);
}

TEST_F(TrainingRun, ParametersChangedMidPassApplyFromTheNextPair) {
  struct change_case {
    const char* comment;
    const char* key;
    const char* answer;
    const char* prompt;
    float beta;
    float epsilon;
  };
  // Each row changes one parameter and repeats the starting value of the other, because the
  // reference takes both. The keys differ in case as well, so both forms get tried.
  static const change_case cases[] = {
      {"B", "b", "2.5\n", "\nOld ß = 1.000000   New ß = ", 2.5f, 0.1f},
      {"E", "E", "0.3\n", "\nOld ε = 0.100000   New ε = ", 1.0f, 0.3f},
  };
  for (const change_case& c : cases) {
    SCOPED_TRACE(c.comment);
    use_xor();
    long pressed_at = -1;
    long status_at = -1;
    keyboard_.key_when(c.key, [&] {
      // Waiting for the middle of a pass tells a change that applies from the next pair apart from
      // one held back until the next pass.
      if (pairs_presented() < 10 || !mid_pass()) return false;
      // The count at the moment of the press goes to the reference run, which changes its
      // parameters at that same pair.
      pressed_at = pairs_presented();
      return true;
    });
    keyboard_.answer(c.answer);
    // Pressed while the menu is printed again: seen before another pair runs.
    keyboard_.key_when("s", [&] {
      status_at = pairs_presented();
      return true;
    });
    keyboard_.answer("y");
    keyboard_.answer("\n");
    keyboard_.answer("n");
    train_network();

    ref_network expected = reference_network(xor_widths, xor_weights, 1.0f, 0.1f);
    const reference_result run =
        reference_run(expected, xor_pairs, xor_obs, parameter_change{pressed_at, c.beta, c.epsilon});
    // Equal counts show that no pair ran between the change and the status request.
    EXPECT_EQ(status_at, pressed_at);
    EXPECT_EQ(training.cycle, run.cycles);
    EXPECT_EQ(current_weight_bits(), reference_weight_bits(expected));
    EXPECT_NE(keyboard_.output().find(training_menu + c.prompt + training_menu + "\nLastCycleMAXERR="),
              std::string::npos);
    EXPECT_TRUE(keyboard_.all_used());
    // The network is shared by the cases, so it is released and then reset to its defaults.
    // Resetting first would lose the matrices W points to.
    remove_network(net);
    net = network{};
  }
}

TEST_F(TrainingRun, NegativeToleranceAfterEIsKeptAndTrainingGoesOn) {
  use_xor();
  long pressed_in_cycle = -1;
  keyboard_.key_when("e", [&] {
    // Stored each time the condition is tried, so the value that stays is the cycle of the press
    // itself.
    pressed_in_cycle = training.cycle;
    return pairs_presented() >= 10;
  });
  keyboard_.answer("-0.1\n");
  // A thousand further cycles give the run ample chance to complete wrongly before the status is
  // asked for.
  keyboard_.key_when("?", [&] { return training.cycle >= pressed_in_cycle + 1000; });
  // Two keys in one answer: n at Continue?, then A at Option?.
  keyboard_.answer("nA");
  train_network();
  // Unlike read_beta_epsilon, which drops the sign of a tolerance, the E key stores it as typed.
  EXPECT_EQ(net.epsilon, -0.1f);
  EXPECT_GE(training.cycle, pressed_in_cycle + 1000);
  const std::string& printed = keyboard_.output();
  EXPECT_EQ(printed.find("Training Completed"), std::string::npos);
  EXPECT_NE(printed.find("\nLastCycleMAXERR="), std::string::npos);
  EXPECT_NE(printed.find(" ß=1.000000 ε=-0.100000\nContinue?Option?"), std::string::npos);
}

TEST_F(TrainingRun, WSavesAndReturnsWithTheNetworkCurrent) {
  use_xor();
  keyboard_.key_when("w", [] { return pairs_presented() >= 10; });
  keyboard_.answer(dir_.file("mid.wts").string() + "\n");
  train_network();
  // An ASSERT, because the lines below read through net.W.
  ASSERT_EQ(net.N, 3);
  EXPECT_EQ(training_set.tset1, nullptr);
  ref_network saved = reference::make_network(xor_widths);
  // Three layers have two matrices. The copy starts at row 0 and takes Rows * Cols values, which
  // relies on the rows lying one after another in memory.
  for (std::size_t i = 0; i < 2; ++i)
    saved.W[i].assign(net.W[i]->Matrix[0], net.W[i]->Matrix[0] + net.W[i]->Rows * net.W[i]->Cols);
  // The rate is copied because a weights file starts with it, as in @0.5.
  saved.beta = net.beta;
  EXPECT_EQ(dir_.read("mid.wts"), reference::weights_file(saved));
  EXPECT_GE(training.cycle, 2);

  // The next run offers the network just trained.
  const std::size_t before = keyboard_.output().size();
  // At the architecture menu q only returns from train_network, while Q during a run ends the
  // program.
  keyboard_.answer("q");
  train_network();
  EXPECT_EQ(keyboard_.output().substr(before), architecture_menu + use_line + "\n");
}

TEST_F(TrainingRun, AReturnsWithTheNetworkCurrent) {
  use_xor();
  keyboard_.key_when("a", [] { return pairs_presented() >= 10; });
  train_network();
  EXPECT_EQ(net.N, 3);
  EXPECT_EQ(training_set.tset1, nullptr);
  // The weights differ from the starting ones, so leaving with A keeps what the passes so far have
  // learned.
  EXPECT_NE(current_weight_bits(), reference_weight_bits(reference_network(xor_widths, xor_weights, 1.0f, 0.1f)));
  EXPECT_TRUE(keyboard_.all_used());
}

TEST_F(TrainingRun, QEndsTheProgramAtOnce) {
  use_xor();
  keyboard_.key_when("q", [] { return pairs_presented() >= 10; });
  EXPECT_EXIT(
      {
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        train_network();
      },
      ::testing::ExitedWithCode(255), ::testing::Eq(std::string()));
}

}  // namespace
}  // namespace synova::test
