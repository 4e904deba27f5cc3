// The creation dialogue: prompt order and texts, the shapes, the seeded weights draw by draw,
// the defaults of empty answers, counts that cannot form a network, the learning parameters.
#include "dialogue/manual_creation.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "files/portable_random.hpp"
#include "support/bit_compare.hpp"
#include "support/scripted_console.hpp"

namespace synova::test {
namespace {

// A private network made by the dialogue from the typed answers.
class ManualCreation : public ::testing::Test {
 protected:
  // Runs after a failed ASSERT too, so a test that stops early still releases its network. An
  // empty W means there is nothing to release.
  ~ManualCreation() override {
    if (!n_.W.empty()) remove_network(n_);
  }

  // Runs the dialogue on `answers`; returns everything it printed.
  std::string create(const std::string& answers) {
    // Releasing the previous network first lets one test run the dialogue several times on the
    // same n_. The fixture does not reset N, beta or epsilon between runs, so a test that needs
    // them cleared must do it itself.
    if (!n_.W.empty()) remove_network(n_);
    scripted_console keyboard(answers);
    manually_create_architecture(n_);
    return keyboard.output();
  }

  // Every weight in the order they were drawn: matrix after matrix, row after row.
  std::vector<float> weights() const {
    // The bias column is part of each row, so the list lines up one for one with expected_weights.
    // Changing the loop order would break every comparison by position.
    std::vector<float> all;
    for (const matrix* m : n_.W)
      for (int r = 0; r < m->Rows; ++r)
        for (int c = 0; c < m->Cols; ++c) all.push_back(m->Matrix[r][c]);
    return all;
  }

  network n_;
};

// The weights a seed must give: s picks the sign (below 16384 negative), m / 32767 the size.
std::vector<float> expected_weights(int seed, std::size_t count) {
  portable_random generator;
  generator.seed(seed);
  std::vector<float> all;
  for (std::size_t k = 0; k < count; ++k) {
    // Two draws per weight, sign first, in separate statements so that their order is fixed. For
    // example s = 10113 and m = 17515 give -17515 / 32767, about -0.5345.
    const int s = generator.draw();
    const int m = generator.draw();
    const double size = static_cast<double>(m) / 32767.0;
    // Without the m == 0 case a negative sign would give -0.0f, which equals 0.0f but has other
    // bits, and the comparisons by bit pattern would fail.
    all.push_back(m == 0 ? 0.0f : static_cast<float>(s < 16384 ? -size : size));
  }
  return all;
}

// The prompts are strings rather than literals so that the tests can join them with +. Where one
// starts without a newline, the expected output runs straight on from the prompt before it.
const std::string layers_prompt = "\nNumber of Layers »";
const std::string inputs_prompt = "\nNumber of entries in the input member of an I/O training pair»";
const std::string outputs_prompt = "Number of entries in the output member of an I/O training pair»";
const std::string seed_prompt = "\nRandom # seed used to initially establish synaptic weights»";
// The zero defaults hold only for a network whose rate and tolerance have not been set yet, so the
// tests that use these two prompts compare the first dialogue run on a fresh n_.
const std::string rate_prompt_zero = "\nLearning rate   (default is 0.000000)»";
const std::string tolerance_prompt_zero = "Error tolerance > 0 (default is 0.000000)»";

TEST_F(ManualCreation, TwoLayersAskLayersInputsOutputsSeedRateTolerance) {
  // The answers in order: 2 layers, 2 inputs, 1 output, seed 7, rate 0.5, tolerance 0.1. With two
  // layers there is no hidden layer, so no width is asked for.
  const std::string printed = create("2\n2\n1\n7\n0.5\n0.1\n");
  EXPECT_EQ(printed, layers_prompt + inputs_prompt + outputs_prompt + seed_prompt + rate_prompt_zero +
                         tolerance_prompt_zero);
  EXPECT_EQ(n_.N, 2);
  // The input layer counts its bias node, 2 + 1 = 3; the output layer has none. The matrix has a
  // row per output node and a column per input node, so 1 x 3 weights take six draws.
  EXPECT_EQ(n_.nodes_in_layer, (std::vector<int>{3, 1}));
  ASSERT_EQ(n_.W.size(), 1u);
  EXPECT_EQ(n_.W[0]->Rows, 1);
  EXPECT_EQ(n_.W[0]->Cols, 3);
  EXPECT_EQ(bit_patterns(weights()), bit_patterns(expected_weights(7, 3)));
  EXPECT_EQ(n_.beta, 0.5f);
  EXPECT_EQ(n_.epsilon, 0.1f);
}

TEST_F(ManualCreation, FourLayersDrawNinetySixTimes) {
  // 3 inputs, hidden widths 5 and 4, 2 outputs, seed 1, then empty answers for rate and tolerance.
  const std::string printed = create("4\n3\n5\n4\n2\n1\n\n\n");
  EXPECT_EQ(printed, layers_prompt + inputs_prompt + "Number of neurons in hidden layer 1»" +
                         "Number of neurons in hidden layer 2»" + outputs_prompt + seed_prompt + rate_prompt_zero +
                         tolerance_prompt_zero);
  // Only the input layer grows by a bias node, from 3 to 4; hidden widths stay as typed. That
  // gives 5 x 4 + 4 x 5 + 2 x 4 = 48 weights, two draws each.
  EXPECT_EQ(n_.nodes_in_layer, (std::vector<int>{4, 5, 4, 2}));
  ASSERT_EQ(n_.W.size(), 3u);
  EXPECT_EQ(std::vector<int>({n_.W[0]->Rows, n_.W[0]->Cols, n_.W[1]->Rows, n_.W[1]->Cols, n_.W[2]->Rows,
                              n_.W[2]->Cols}),
            (std::vector<int>{5, 4, 4, 5, 2, 4}));
  const std::vector<float> drawn = weights();
  ASSERT_EQ(drawn.size(), 48u);
  // Seed 1 draws 16838, 5758, 10113, 17515, 31051, 5627, 23010, 7419, 16212, 4086: the first
  // five weights of W[0]'s row 0 and row 1, sign draw first.
  EXPECT_EQ(drawn[0], static_cast<float>(5758 / 32767.0));
  EXPECT_EQ(drawn[1], static_cast<float>(-17515 / 32767.0));
  EXPECT_EQ(drawn[2], static_cast<float>(5627 / 32767.0));
  EXPECT_EQ(drawn[3], static_cast<float>(7419 / 32767.0));
  EXPECT_EQ(drawn[4], static_cast<float>(-4086 / 32767.0));
  EXPECT_EQ(bit_patterns(drawn), bit_patterns(expected_weights(1, 48)));
  // Both bounds are inclusive because a size draw of 32767 gives exactly 1 or -1.
  for (float w : drawn) {
    EXPECT_GE(w, -1.0f);
    EXPECT_LE(w, 1.0f);
  }
}

TEST_F(ManualCreation, ZeroSizeIsPositiveZeroOnTheNegativeBranch) {
  // Seed -18757 draws s = 14639 (the negative half) and m = 0 first.
  create("2\n0\n1\n-18757\n\n\n");
  // With 0 inputs the input layer is its bias node alone, so the network has a single weight and
  // the first pair of draws decides it.
  ASSERT_EQ(n_.nodes_in_layer, (std::vector<int>{1, 1}));
  // Compared as bits, since -0.0f == 0.0f would let a negative zero pass.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(n_.W[0]->Matrix[0][0]), 0u);
}

TEST_F(ManualCreation, SameSeedSameBitsOtherSeedOtherWeights) {
  create("3\n2\n4\n1\n99\n\n\n");
  const std::vector<float> first = weights();
  // The second run must seed the generator afresh: had it gone on from where the first run
  // stopped, the same answers would give other weights.
  create("3\n2\n4\n1\n99\n\n\n");
  EXPECT_EQ(bit_patterns(weights()), bit_patterns(first));
  create("3\n2\n4\n1\n100\n\n\n");
  EXPECT_NE(bit_patterns(weights()), bit_patterns(first));
}

TEST_F(ManualCreation, EmptySeedSeedsWithLayerCountLessOne) {
  // The fifth answer, 1, is the output count and the empty line after it is the seed. Four layers
  // less one gives seed 3, and the shapes 3 x 3, 3 x 3 and 1 x 3 make 21 weights.
  create("4\n2\n3\n3\n1\n\n\n\n");
  EXPECT_EQ(bit_patterns(weights()), bit_patterns(expected_weights(3, 3 * 3 + 3 * 3 + 1 * 3)));
}

TEST_F(ManualCreation, EmptyLayerCountKeepsTheReleasedNetworksCount) {
  create("3\n1\n2\n1\n5\n\n\n");
  // Releasing the network here leaves N at 3, which the empty first answer below then keeps. The
  // widths are not kept: they come from the new answers, 2 + 1, 3 and 1.
  remove_network(n_);
  const std::string printed = create("\n2\n3\n1\n5\n\n\n");
  EXPECT_EQ(n_.N, 3);
  EXPECT_EQ(n_.nodes_in_layer, (std::vector<int>{3, 3, 1}));
  EXPECT_NE(printed.find("Number of neurons in hidden layer 1»"), std::string::npos);
}

TEST_F(ManualCreation, CountsThatCannotFormANetworkAreAskedAgain) {
  struct refused_case {
    const char* comment;
    const char* answers;      // a refused answer, then answers that make a 2-3-1 network
    const char* after;        // the prompt the refusal follows
    const char* refusal;
  };
  // No refusal ends the dialogue or uses up a later answer, so each script ends in the same 2-3-1
  // network. In each script the refused answer is followed at once by a good one for the same
  // question.
  static const refused_case cases[] = {
      // No network at start: an empty layer count has nothing to keep.
      {"empty layer count at start", "\n3\n2\n3\n1\n\n\n\n", "Number of Layers »", "Layers must be at least 2 »"},
      {"one layer", "1\n3\n2\n3\n1\n\n\n\n", "Number of Layers »", "Layers must be at least 2 »"},
      {"negative layer count", "-3\n3\n2\n3\n1\n\n\n\n", "Number of Layers »", "Layers must be at least 2 »"},
      {"negative input count", "3\n-1\n2\n3\n1\n\n\n\n", "training pair»", "Inputs must be 0 to 32766 »"},
      // The input layer's width, bias included, must stay within 16 bits.
      {"32767 inputs", "3\n32767\n2\n3\n1\n\n\n\n", "training pair»", "Inputs must be 0 to 32766 »"},
      {"empty input count", "3\n\n2\n3\n1\n\n\n\n", "training pair»", "Inputs must be 0 to 32766 »"},
      {"hidden width 0", "3\n2\n0\n3\n1\n\n\n\n", "hidden layer 1»", "Neurons must be at least 1 »"},
      {"empty hidden width", "3\n2\n\n3\n1\n\n\n\n", "hidden layer 1»", "Neurons must be at least 1 »"},
      {"no outputs", "3\n2\n3\n0\n1\n\n\n\n", "output member of an I/O training pair»", "Outputs must be at least 1 »"},
      {"empty output count", "3\n2\n3\n\n1\n\n\n\n", "output member of an I/O training pair»",
       "Outputs must be at least 1 »"},
  };
  for (const refused_case& c : cases) {
    SCOPED_TRACE(c.comment);
    // The case before left N at 3, which an empty layer count would keep instead of refusing.
    // Clearing it makes each case independent of its place in the table.
    n_.N = 0;
    const std::string printed = create(c.answers);
    // Joining the two texts checks that the refusal comes directly after the prompt, without the
    // prompt being printed again.
    EXPECT_NE(printed.find(std::string(c.after) + c.refusal), std::string::npos) << printed;
    EXPECT_EQ(n_.nodes_in_layer, (std::vector<int>{3, 3, 1}));
  }
}

TEST_F(ManualCreation, TextAtACountGetsTheRetryMessage) {
  // Text that is no number gets its own message, not the range refusal. The inputs prompt comes
  // right after it, so the 2 was taken as the layer count.
  const std::string printed = create("two\n2\n1\n1\n\n\n\n");
  EXPECT_NE(printed.find(layers_prompt + "Numeric inputs only.  Correct value »" + inputs_prompt), std::string::npos);
  EXPECT_EQ(n_.N, 2);
}

TEST(ManualCreationDeathTest, EndOfInputWhereACountIsAskedAgainEndsTheProgram) {
  struct ending_case {
    const char* comment;
    const char* answers;
  };
  // Each script runs out at a question that an empty answer cannot satisfy, where asking again
  // without end would hang the program.
  static const ending_case cases[] = {
      {"no answer at all with no network to keep", ""},
      {"after a refused layer count", "1\n"},
      {"at the input count", "2\n"},
      {"at a hidden width", "3\n2\n"},
      {"at the output count", "3\n2\n3\n"},
  };
  for (const ending_case& c : cases) {
    SCOPED_TRACE(c.comment);
    // The dialogue runs in a child process, so its exit does not end the test program. The empty
    // pattern matches whatever the child writes to stderr.
    EXPECT_EXIT(
        {
          scripted_console keyboard(c.answers);
          network n;
          manually_create_architecture(n);
        },
        ::testing::ExitedWithCode(255), "");
  }
}

TEST(ReadBetaEpsilon, PromptsShowTheCurrentValuesAndKeepThemOnEmptyAnswers) {
  network n;
  // 0.25 and 0.125 are exact in binary, so the six printed decimals and the comparisons below
  // involve no rounding.
  n.beta = 0.25f;
  n.epsilon = 0.125f;
  scripted_console keyboard("\n\n");
  read_beta_epsilon(n);
  EXPECT_EQ(keyboard.output(), "\nLearning rate   (default is 0.250000)»Error tolerance > 0 (default is 0.125000)»");
  EXPECT_EQ(n.beta, 0.25f);
  EXPECT_EQ(n.epsilon, 0.125f);
}

TEST(ReadBetaEpsilon, ToleranceIsStoredPositiveRateAsTyped) {
  struct parameter_case {
    const char* comment;
    const char* answers;
    float beta;
    float epsilon;
  };
  static const parameter_case cases[] = {
      {"negative tolerance", "0.5\n-0.05\n", 0.5f, 0.05f},
      {"zero tolerance stays zero", "0.5\n0\n", 0.5f, 0.0f},
      {"negative rate is kept", "-2\n0.1\n", -2.0f, 0.1f},
  };
  for (const parameter_case& c : cases) {
    SCOPED_TRACE(c.comment);
    network n;
    scripted_console keyboard(c.answers);
    read_beta_epsilon(n);
    EXPECT_EQ(n.beta, c.beta);
    // Compared as bits so that a zero tolerance turned into -0.0f would be caught.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(n.epsilon), std::bit_cast<std::uint32_t>(c.epsilon));
  }
}

}  // namespace
}  // namespace synova::test
