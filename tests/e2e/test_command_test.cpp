// `synova test` from end to end: the report for a person and as JSON parsed by Python, the
// classes of one output and of several or none, the worst pairs with their lines, the same
// figures on any thread count, and the sets and arguments refused.
#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "support/e2e.hpp"
#include "support/program_texts.hpp"
#include "support/python_json.hpp"
#include "support/temp_dir.hpp"

namespace synova::test {
namespace {

using namespace std::chrono_literals;

// Networks of no hidden layer, one input: output k is logistic(w0 + w1 x).
// One output, logistic(x - 0.5): below 0.5 for x < 0.5.
const char* const one_output = "@1.0 2\n2 1\n-0.5 1\n";
// Three outputs logistic(x), logistic(-x), logistic(0) = 0.5: all 0.5 at x = 0.
const char* const three_outputs = "@1.0 2\n2 3\n0 1\n0 -1\n0 0\n";

class TestCommand : public ::testing::Test {
 protected:
  TestCommand() {
    dir_.write("one.wts", one_output);
    dir_.write("three.wts", three_outputs);
    dir_.write("xor.wts", xor_weights_file);
    dir_.write("xor.set", xor_set);
  }
  program_result run(const program_args& args) { return run_command(args, dir_.path(), {}, 60s); }
  std::string parsed_by_python(const std::string& json) { return test::parsed_by_python(dir_, json); }
  temp_dir dir_;
};

// The mean squared error of three_outputs on these pairs, computed here as the program's
// logistic and its errors are: exp in double, rounded to float; target - output in double,
// rounded to float; squares summed in double.
double three_outputs_mse(const std::vector<std::vector<float>>& pairs) {
  double squares = 0.0;
  for (const auto& p : pairs) {
    const double x = static_cast<double>(p[0]);
    const float outputs[3] = {static_cast<float>(1.0 / (std::exp(-x) + 1.0)),
                              static_cast<float>(1.0 / (std::exp(x) + 1.0)), 0.5f};
    for (int k = 0; k < 3; ++k) {
      const auto e = static_cast<float>(static_cast<double>(p[1 + k]) - static_cast<double>(outputs[k]));
      squares += static_cast<double>(e) * static_cast<double>(e);
    }
  }
  return squares / (static_cast<double>(pairs.size()) * 3.0);
}

std::string shortest(double value) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

// Classes 0, 1, 0, 2, 1 by the targets; the outputs name 0, 1, 0 (a tie at x = 0: the first),
// 0 and 1. The largest error is pair 4's first output, logistic(0.5).
const char* const three_set = "2 1 0 0\n-2 0 1 0\n0 1 0 0\n\n0.5 0 0 1\n-1 0 1 0\n";
const std::vector<std::vector<float>> three_pairs = {
    {2, 1, 0, 0}, {-2, 0, 1, 0}, {0, 1, 0, 0}, {0.5f, 0, 0, 1}, {-1, 0, 1, 0}};

TEST_F(TestCommand, ReportsTheClassesOfThreeOutputs) {
  dir_.write("three.set", three_set);
  const program_result r = run({"test", "three.wts", "three.set", "--tolerance", "0.5"});
  ASSERT_EQ(r.exit_status, 0) << r.errors;
  EXPECT_EQ(r.output,
            "pairs      5\n"
            "max error  0.622459\n"
            "mse        " + shortest(three_outputs_mse(three_pairs)) + "\n"
            "within     4 of 5 at tolerance 0.500000\n"
            "accuracy   0.800000 (4 of 5 in their class)\n"
            "\n"
            "confusion matrix: a row per target class, a column per output class\n"
            "         0  1  2\n"
            "      0  2  0  0\n"
            "      1  0  2  0\n"
            "      2  1  0  0\n"
            "\n"
            "  class  precision     recall\n"
            "      0   0.666667   1.000000\n"
            "      1   1.000000   1.000000\n"
            "      2          -   0.000000\n");
  EXPECT_EQ(r.errors, "");
}

TEST_F(TestCommand, JsonIsOneObjectWithTheTextsFigures) {
  dir_.write("three.set", three_set);
  const program_result json = run({"test", "--json", "three.wts", "three.set", "--tolerance", "0.5", "--worst", "2"});
  ASSERT_EQ(json.exit_status, 0) << json.errors;
  EXPECT_EQ(json.output.back(), '\n');
  // The largest error is the float logistic(0.5), exactly; pair 1 ties at 0.5 with 2, 3 and 5.
  const std::string largest = shortest(static_cast<double>(static_cast<float>(1.0 / (std::exp(-0.5) + 1.0))));
  EXPECT_EQ(parsed_by_python(json.output),
            "accuracy=0.8\n"
            "confusion=[[2, 0, 0], [0, 2, 0], [1, 0, 0]]\n"
            "max_error=" + largest + "\n"
            "mse=" + shortest(three_outputs_mse(three_pairs)) + "\n"
            "pairs=5\n"
            "precision=[0.6666666666666666, 1, null]\n"
            "recall=[1, 1, 0]\n"
            "within=4\n"
            "worst=[{\"pair\": 4, \"line\": 5, \"error\": " + largest + "}, "
            "{\"pair\": 1, \"line\": 1, \"error\": 0.5}]\n");
  // Without --tolerance and --worst, and for targets that name no classes, their keys are left out.
  dir_.write("soft.set", "0 0.2 0.3 0.4\n1 0.5 0.5 0.5\n");
  const program_result soft = run({"test", "--json", "three.wts", "soft.set"});
  ASSERT_EQ(soft.exit_status, 0) << soft.errors;
  const std::string keys = parsed_by_python(soft.output);
  EXPECT_EQ(keys.substr(0, keys.find('=')), "max_error");
  for (const char* absent : {"within", "accuracy", "confusion", "precision", "recall", "worst"})
    EXPECT_EQ(keys.find(std::string("\n") + absent + "="), std::string::npos) << absent;
  EXPECT_NE(keys.find("\npairs=2\n"), std::string::npos);
}

TEST_F(TestCommand, OneOutputNamesClassOneFromHalfOn) {
  // logistic(x - 0.5): class 1 from x = 0.5 on.
  dir_.write("one.set", "0 0\n0.5 1\n0.4 1\n2 0\n3 1\n");
  const program_result r = run({"test", "--json", "one.wts", "one.set"});
  ASSERT_EQ(r.exit_status, 0) << r.errors;
  const std::string keys = parsed_by_python(r.output);
  EXPECT_NE(keys.find("confusion=[[1, 1], [1, 2]]\n"), std::string::npos) << keys;
  EXPECT_NE(keys.find("accuracy=0.6\n"), std::string::npos) << keys;
}

TEST_F(TestCommand, TargetsThatAreNoClassesGiveTheMeasuresAlone) {
  static const struct {
    const char* comment;
    const char* network;
    const char* set;
  } cases[] = {
      {"a target of 0.9", "one.wts", "0 0\n1 0.9\n"},
      {"a row of two 1s", "three.wts", "0 1 0 0\n1 1 1 0\n"},
      {"a row of no 1", "three.wts", "0 1 0 0\n1 0 0 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    dir_.write("set.set", c.set);
    const program_result r = run({"test", c.network, "set.set"});
    ASSERT_EQ(r.exit_status, 0) << r.errors;
    EXPECT_EQ(r.output.substr(0, 19), "pairs      2\nmax er");
    EXPECT_EQ(r.output.find("accuracy"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("confusion"), std::string::npos);
  }
}

TEST_F(TestCommand, TheWorstPairsWithTheirLines) {
  // One output, 0.5 for every input of 0.5: the errors are the targets' distances from 0.5.
  dir_.write("flat.wts", "@1.0 2\n2 1\n0 0\n");
  dir_.write("flat.set",
             "\n"
             "\n"
             "0 0.5   0 0.75\n"  // pairs 1 and 2 on line 3
             "0\n"
             "0.25\n"             // pair 3 from line 4
             "0 0   0 1\n"        // pairs 4 and 5 on line 6
             "0 0.625\n");
  const program_result r = run({"test", "--worst", "4", "flat.wts", "flat.set"});
  ASSERT_EQ(r.exit_status, 0) << r.errors;
  const std::string listed = r.output.substr(r.output.find("the 4 pairs"));
  EXPECT_EQ(listed,
            "the 4 pairs of the largest errors\n"
            "   pair     line  max error\n"
            "      4        6  0.500000\n"
            "      5        6  0.500000\n"
            "      2        3  0.250000\n"
            "      3        4  0.250000\n");
  // --worst beyond the pairs lists them all; --pairs measures the first ones only.
  const program_result all = run({"test", "--worst", "99", "--pairs", "3", "flat.wts", "flat.set"});
  ASSERT_EQ(all.exit_status, 0) << all.errors;
  EXPECT_NE(all.output.find("pairs      3\n"), std::string::npos);
  EXPECT_NE(all.output.find("the 3 pairs of the largest errors\n"), std::string::npos) << all.output;
}

TEST_F(TestCommand, TheSameFiguresOnAnyThreadCount) {
  std::string set;
  for (int i = 0; i < 400; ++i) set += std::to_string(i % 2) + " " + std::to_string((i / 2) % 2) + " " + std::to_string((i / 3) % 2) + "\n";
  dir_.write("many.set", set);
  const program_result one = run({"test", "--json", "--worst", "5", "--threads", "1", "xor.wts", "many.set"});
  ASSERT_EQ(one.exit_status, 0) << one.errors;
  for (const char* threads : {"4", "auto"}) {
    SCOPED_TRACE(threads);
    EXPECT_EQ(run({"test", "--json", "--worst", "5", "--threads", threads, "xor.wts", "many.set"}).output, one.output);
  }
}

TEST_F(TestCommand, BadSetsAndArgumentsAreRefused) {
  dir_.write("wide.set", "0 0 0 0\n0 1 1 1\n");
  dir_.write("words.set", "0 0 0\n0 one 1\n");
  struct bad_case {
    const char* comment;
    program_args args;
    std::string error;
    bool hint;
  };
  const bad_case cases[] = {
      {"other widths", {"test", "xor.wts", "wide.set"},
       "wide.set: 8 numbers, not a whole number of pairs of 2 inputs and 1 target", false},
      {"not numbers", {"test", "xor.wts", "words.set"}, "words.set: line 2: \"one\" is not a number", false},
      {"fewer pairs than asked", {"test", "--pairs", "5", "xor.wts", "xor.set"},
       "xor.set: 4 whole pairs of 2 inputs and 1 target (12 numbers), fewer than the 5 asked for", false},
      {"no such set", {"test", "xor.wts", "none.set"}, "none.set: cannot open the test set: No such file or directory",
       false},
      {"a set for a network", {"test", "xor.set", "xor.set"}, "xor.set: This is not an architectural file.", false},
      {"no set", {"test", "xor.wts"}, "test needs a network file and a set", true},
      {"an operand too many", {"test", "xor.wts", "xor.set", "more"}, "unexpected operand 'more'", true},
      {"no worst pair", {"test", "--worst", "0", "xor.wts", "xor.set"},
       "invalid value '0' for --worst: must be from 1 to 2147483647", true},
      {"a tolerance that is a word", {"test", "--tolerance", "small", "xor.wts", "xor.set"},
       "invalid value 'small' for --tolerance: not a number", true},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.comment);
    const program_result r = run(c.args);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.errors, "synova: " + c.error + "\n" + (c.hint ? usage_hint : ""));
  }
}

TEST_F(TestCommand, ANumericFaultGivesTheProgramsReport) {
  dir_.write("huge.wts", "@1.0 2\n2 1\n0 -800\n");
  dir_.write("one.set", "1 0\n");
  const program_result r = run({"test", "huge.wts", "one.set"});
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.errors.substr(0, 8), "synova: ");
}

}  // namespace
}  // namespace synova::test
