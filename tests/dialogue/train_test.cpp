// The training run in the process, from the architecture menu to convergence: U offered only
// with a network, the parameters asked for, XOR trained pass for pass as the plain reference
// trains it and saved, and training continued after convergence.
#include "dialogue/train.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogue/training_run.hpp"
#include "reference/reference.hpp"

namespace synova::test {
namespace {

using reference::ref_network;

TEST_F(TrainingRun, WithoutANetworkUIsNeitherListedNorAccepted) {
  keyboard_.answer("u");
  keyboard_.answer_key(0x141);  // an arrow key: a key that is no letter
  keyboard_.answer("q");
  train_network();
  EXPECT_EQ(keyboard_.output(), architecture_menu + "\n" +
                                    "\nValid options are M,R,Q,U.  Please reenter."
                                    "\nValid options are M,R,Q,U.  Please reenter.");
  EXPECT_EQ(net.N, 0);
  EXPECT_TRUE(keyboard_.all_used());
}

TEST_F(TrainingRun, WithANetworkUIsListedAndAsksForTheParameters) {
  install(xor_widths, xor_weights, 1.0f, 0.1f);
  keyboard_.answer("U\n0.5\n" + dir_.file("xor.set").string() + "\n4\n");
  keyboard_.key_when("a", [] { return true; });
  train_network();
  const std::string head = architecture_menu + use_line + "\n" +
                           "\nLearning rate   (default is 1.000000)»Error tolerance > 0 (default is 0.100000)»" +
                           "\nTraining Set»";
  EXPECT_EQ(keyboard_.output().substr(0, head.size()), head);
  EXPECT_EQ(net.beta, 1.0f);
  EXPECT_EQ(net.epsilon, 0.5f);
}

TEST_F(TrainingRun, XorConvergesAsTheReferenceDoesAndSavesItsWeights) {
  use_xor();
  keyboard_.answer(dir_.file("xor.wts").string() + "\n");
  keyboard_.answer("n");
  train_network();

  ref_network expected = reference_network(xor_widths, xor_weights, 1.0f, 0.1f);
  const reference_result run = reference_run(expected, xor_pairs, xor_obs);
  ASSERT_EQ(run.cycles, 624);
  EXPECT_EQ(training.cycle, run.cycles);
  EXPECT_EQ(training.LastCycleMAXERR, run.last_maxerr);
  EXPECT_EQ(current_weight_bits(), reference_weight_bits(expected));
  EXPECT_EQ(dir_.read("xor.wts"), reference::weights_file(expected));
  const std::string tail = training_menu + "\n***** Training Completed in 624 cycles *****" + save_prompt +
                           "\nContinue training?";
  const std::string& printed = keyboard_.output();
  ASSERT_GE(printed.size(), tail.size());
  EXPECT_EQ(printed.substr(printed.size() - tail.size()), tail);
  // Back at the main menu the block is given back and the network stays current.
  EXPECT_EQ(training_set.tset1, nullptr);
  EXPECT_EQ(net.N, 3);
  EXPECT_TRUE(keyboard_.all_used());
}

TEST_F(TrainingRun, NetworkWithinToleranceConvergesInOnePass) {
  // Zero weights give 0.5 for every input: the targets are met exactly, tolerance 0.
  install({2, 1}, {{0.0f, 0.0f}}, 1.0f, 0.0f);
  dir_.write("half.set", "0 0.5\n1 0.5\n-3 0.5\n");
  keyboard_.answer("u\n\n" + dir_.file("half.set").string() + "\n3\n");
  keyboard_.answer("\n");
  keyboard_.answer("n");
  train_network();
  const std::string tail = training_menu + "\n***** Training Completed in 1 cycles *****" + save_prompt +
                           "\nContinue training?";
  EXPECT_EQ(keyboard_.output().substr(keyboard_.output().size() - tail.size()), tail);
  EXPECT_EQ(training.cycle, 1);
  EXPECT_EQ(training.LastCycleMAXERR, 0.0f);
}

TEST_F(TrainingRun, ContinuingAfterConvergenceCountsPassesOn) {
  use_xor(0.3f);
  keyboard_.answer("\n");       // no save
  keyboard_.answer("y-0.1\n");  // a new tolerance, typed negative
  keyboard_.answer("\n");
  keyboard_.answer("N");

  train_network();

  ref_network expected = reference_network(xor_widths, xor_weights, 1.0f, 0.3f);
  const long first = reference_run(expected, xor_pairs, xor_obs).cycles;
  expected.epsilon = 0.1f;
  const long second = reference_run(expected, xor_pairs, xor_obs).cycles;
  EXPECT_EQ(net.epsilon, 0.1f);
  EXPECT_EQ(training.cycle, first + second);
  EXPECT_EQ(current_weight_bits(), reference_weight_bits(expected));
  const std::string& printed = keyboard_.output();
  EXPECT_NE(printed.find("\n***** Training Completed in " + std::to_string(first) + " cycles *****" + save_prompt +
                         "\nContinue training?Old tolerance = 0.300000   New tolerance »" + training_menu +
                         "\n***** Training Completed in " + std::to_string(first + second) + " cycles *****"),
            std::string::npos);
}

}  // namespace
}  // namespace synova::test
