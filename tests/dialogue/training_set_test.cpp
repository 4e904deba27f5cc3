// Loading a training set file into its block and feeding pairs from it: exact and surplus
// files, layouts, the not-found loop, the fatal reports, the cursor's moves.
#include "dialogue/training_set.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "support/fatal_expect.hpp"
#include "support/network_builder.hpp"
#include "support/scripted_console.hpp"
#include "support/temp_dir.hpp"

namespace synova::test {
namespace {

// A 2-3-1 network: pairs of two inputs and one target, P = 3.
class TrainingSet : public ::testing::Test {
 protected:
  // The block hangs on the global training_set, not on the fixture, so it must be given back here
  // or it would outlive the test. Tests that have released it themselves get a second call, which
  // must do no harm.
  ~TrainingSet() override { release_training_set(); }

  // Loads `file_text` as the set of `obs` pairs; returns what the dialogue printed.
  std::string load(const std::string& file_text, const std::string& count) {
    dir_.write("set.txt", file_text);
    // Answers the two prompts in their order, name first. With count "" the second answer is a
    // bare newline, which stands for keeping the count already in training_set.obs.
    return load_named(dir_.file("set.txt").string() + "\n" + count + "\n");
  }

  std::string load_named(const std::string& answers) {
    scripted_console keyboard(answers);
    load_trainingSET(net_.get());
    return keyboard.output();
  }

  std::vector<float> block() const {
    // Three floats a pair, two inputs and one target. The count is widened before it is
    // multiplied, so the product is formed in 64 bits.
    const std::int64_t size = std::int64_t{training_set.obs} * 3;
    return std::vector<float>(training_set.tset1, training_set.tset1 + size);
  }

  temp_dir dir_;
  // The widths count the bias node: {3, 3, 1} has two real inputs and the bias in layer 0, hence P
  // = 3 numbers a pair and not 4.
  scoped_network net_{{3, 3, 1}};
};

// The typed answers are not part of the printed output, so the two prompts stand directly behind
// each other.
const char* const prompts = "\nTraining Set»Number of observations in training set»";

TEST_F(TrainingSet, ExactCountLoadsSilently) {
  EXPECT_EQ(load("0 0 0\n0 1 1\n1 0 1\n1 1 0\n", "4"), prompts);
  EXPECT_EQ(training_set.obs, 4);
  EXPECT_EQ(block(), (std::vector<float>{0, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0}));
  // Loading leaves the cursor behind the last pair, 4 * 3 = 12 floats on. Whoever feeds pairs next
  // has to set it back to tset1 first.
  EXPECT_EQ(training_set.tset2, training_set.tset1 + 12);
}

TEST_F(TrainingSet, NumbersAreRoundedToFloat) {
  load("0.1 -2.5e-1 1e3\n", "1");
  // The comparison is exact: 0.1 has no exact binary form, so the loaded value must be the very
  // float that the literal 0.1f gives.
  EXPECT_EQ(block(), (std::vector<float>{0.1f, -0.25f, 1000.0f}));
}

TEST_F(TrainingSet, LayoutsAndSurplusLoadTheSameBlock) {
  struct layout_case {
    const char* comment;
    const char* text;
  };
  // With a count of 2 the block needs 2 * 3 = 6 numbers, and reading ends with the sixth. What
  // follows is not judged, not even an x that touches the 6.
  static const layout_case cases[] = {
      {"one pair per line", "1 2 3\n4 5 6\n"},
      {"all on one line", "1 2 3 4 5 6"},
      {"one number per line", "1\n2\n3\n4\n5\n6\n"},
      {"pairs split over lines, blanks, tabs and CR LF", "  \n\t1 2\r\n3 4\r\n\r\n 5\t6"},
      {"surplus numbers", "1 2 3 4 5 6 7 8 9\n"},
      {"surplus text", "1 2 3 4 5 6 the rest is ignored"},
      {"a non-number right after the last needed one", "1 2 3 4 5 6x"},
  };
  for (const layout_case& c : cases) {
    SCOPED_TRACE(c.comment);
    EXPECT_EQ(load(c.text, "2"), prompts);
    EXPECT_EQ(block(), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    // The next round loads a new block into the same global, so this one is given back first.
    release_training_set();
  }
}

TEST_F(TrainingSet, NamesThatCannotBeOpenedAreAskedAgain) {
  dir_.write("set.txt", "1 2 3\n");
  const std::string missing = dir_.file("missing").string();
  const std::string directory = dir_.path().string();
  const std::string found = dir_.file("set.txt").string();
  // Three refused names come before the good one: an empty line, a missing file and a directory.
  // The final 1 answers the count prompt.
  const std::string printed = load_named("\n" + missing + "\n" + directory + "\n" + found + "\n1\n");
  // The prompt itself is not printed again after a refusal; the message alone asks for the next
  // name. For the empty line the name in front of "not found" is empty too.
  EXPECT_EQ(printed, "\nTraining Set»\n not found.  Please reenter.\n" + missing + " not found.  Please reenter.\n" +
                         directory + " not found.  Please reenter.Number of observations in training set»");
  EXPECT_EQ(block(), (std::vector<float>{1, 2, 3}));
}

TEST_F(TrainingSet, EmptyCountKeepsTheLastRunsCount) {
  load("1 2 3 4 5 6\n", "2");
  // Gives back the block but must leave obs at 2, since the empty answer below falls back on it.
  release_training_set();
  load("6 5 4 3 2 1\n", "");
  EXPECT_EQ(training_set.obs, 2);
  EXPECT_EQ(block(), (std::vector<float>{6, 5, 4, 3, 2, 1}));
}

TEST_F(TrainingSet, FeedsPairsInOrderWithTheBiasInput) {
  load("1 2 3 4 5 6\n", "2");
  training_set.tset2 = training_set.tset1;
  // A stale value in the bias row: feeding a pair has to write the 1 itself and not rely on what
  // stood there.
  net_->X[0]->Matrix[0][0] = 7.0f;
  read_IOpair(net_.get());
  EXPECT_EQ(std::vector<float>({net_->X[0]->Matrix[0][0], net_->X[0]->Matrix[1][0], net_->X[0]->Matrix[2][0]}),
            (std::vector<float>{1, 1, 2}));
  // The target goes into ERROR, not into X: of the pair 1 2 3 the third number lands here.
  EXPECT_EQ(net_->ERROR->Matrix[0][0], 3.0f);
  EXPECT_EQ(training_set.tset2, training_set.tset1 + 3);
  read_IOpair(net_.get());
  EXPECT_EQ(std::vector<float>({net_->X[0]->Matrix[1][0], net_->X[0]->Matrix[2][0], net_->ERROR->Matrix[0][0]}),
            (std::vector<float>{4, 5, 6}));
  EXPECT_EQ(training_set.tset2, training_set.tset1 + 6);
}

TEST(TrainingSetFeed, NetworkWithoutInputsTakesOnlyTargets) {
  // Layer 0 holds the bias alone, so a pair is 0 inputs and 2 targets. The 9 behind them belongs
  // to no pair and must stay unread.
  scoped_network n({1, 2});
  float pairs[] = {0.25f, -0.0f, 9.0f};
  training_set.tset2 = pairs;
  read_IOpair(n.get());
  EXPECT_EQ(n->X[0]->Matrix[0][0], 1.0f);
  EXPECT_EQ(n->ERROR->Matrix[0][0], 0.25f);
  // Copied bit for bit: the sign of zero stays.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(n->ERROR->Matrix[1][0]), 0x80000000u);
  EXPECT_EQ(training_set.tset2, pairs + 2);
  // The cursor points into a local array, so it is cleared before that array goes out of scope.
  training_set.tset2 = nullptr;
}

// The pair sizes in the text are fixed to the fixture's network: 2 inputs, without the bias, and 1
// target. Name and count vary with the case.
const std::string four_line_report(const std::string& name, int obs) {
  return "\nThere's a problem reading training set " + name + "." + "\nEither it has too few observations (" +
         std::to_string(obs) + " were specified,)," + "\nI/O pair sizes (2 and 1 respectively) are wrong," +
         "\nor there is a non-numeric entry in training set.";
}

TEST_F(TrainingSet, FilesThatCannotFillTheBlockEndTheProgram) {
  struct failing_case {
    const char* comment;
    const char* text;
    const char* count;
  };
  // Four pairs need 12 numbers; the first case has 11. The case with the x has 13 numbers around
  // it, so a loader that skipped the x would fill the block and miss the error. 1e39 is well
  // formed but lies above the largest float, about 3.4e38.
  static const failing_case cases[] = {
      {"one number short", "0 0 0\n0 1 1\n1 0 1\n1 1\n", "4"},
      {"empty file", "", "1"},
      {"a non-number before the last needed number, enough numbers after it", "0 0 0\n0 x 1\n1 0 1 1 1 0 0 0\n",
       "4"},
      {"a number beyond the float range", "0 0 1e39\n", "1"},
  };
  for (const failing_case& c : cases) {
    SCOPED_TRACE(c.comment);
    dir_.write("set.txt", c.text);
    const std::string name = dir_.file("set.txt").string();
    EXPECT_STOPS_WITH(load_named(name + "\n" + c.count + "\n"), four_line_report(name, std::stoi(c.count)));
  }
}

TEST_F(TrainingSet, CountsThatGiveNoBlockEndTheProgram) {
  struct count_case {
    const char* comment;
    const char* answer;
  };
  static const count_case cases[] = {
      {"zero pairs", "0"},
      {"negative count", "-5"},
      // obs is 0 until a count has been typed.
      {"empty answer at the first run", ""},
  };
  for (const count_case& c : cases) {
    SCOPED_TRACE(c.comment);
    // An empty answer keeps the previous count, and obs outlives the tests in this process.
    // Without the reset the third case would depend on which test ran before.
    training_set.obs = 0;
    // The file holds one whole pair, so the count alone brings about the report.
    EXPECT_STOPS_WITH(load("1 2 3\n", c.answer), "\nInsufficient memory to hold training set");
  }
}

}  // namespace
}  // namespace synova::test
