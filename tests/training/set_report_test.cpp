// The report on a labelled set: when targets name classes, which class a row of targets or of
// outputs names (one output, several, ties), the confusion matrix with its precision and
// recall, and the worst pairs' order.
#include "training/set_report.hpp"

#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "engine/trainer.hpp"
#include "support/network_builder.hpp"

namespace synova {
namespace {

TEST(SetReport, TargetsNameClassesOnlyWhenEveryRowIsOneHot) {
  static const struct {
    const char* comment;
    std::size_t outputs;
    std::vector<float> pairs;  // one input each
    bool classes;
  } cases[] = {
      {"one output, 0 and 1", 1, {0.3f, 0, 0.7f, 1}, true},
      {"one output, all 1", 1, {0.3f, 1, 0.7f, 1}, true},
      {"one output, a target of 0.9", 1, {0.3f, 0, 0.7f, 0.9f}, false},
      {"three outputs, one 1 each", 3, {0.1f, 0, 1, 0, 0.2f, 1, 0, 0}, true},
      {"three outputs, a row of no 1", 3, {0.1f, 0, 1, 0, 0.2f, 0, 0, 0}, false},
      {"three outputs, a row of two", 3, {0.1f, 0, 1, 0, 0.2f, 1, 0, 1}, false},
      {"three outputs, a target of -0 is 0", 3, {0.1f, -0.0f, 1, 0}, true},
      {"three outputs, a target of 0.5", 3, {0.1f, 0.5f, 0.5f, 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    const auto count = static_cast<int>(c.pairs.size() / (1 + c.outputs));
    EXPECT_EQ(targets_name_classes(c.pairs.data(), count, 1, c.outputs), c.classes);
  }
}

// Networks of no hidden layer whose outputs are known: logistic(w0 + w1 x).
struct report_case {
  const char* comment;
  std::vector<float> weights;  // outputs x 2
  std::vector<float> pairs;    // one input, then the targets
  std::optional<std::vector<std::vector<long>>> confusion;
  long right;
};

set_report report_of(const report_case& c, std::size_t worst = 0) {
  const int outputs = static_cast<int>(c.weights.size() / 2);
  test::scoped_network net({2, outputs}, {c.weights});
  trainer t(net.get(), kernel_path::plain);
  const auto count = static_cast<int>(c.pairs.size() / static_cast<std::size_t>(1 + outputs));
  return report_on_set(t, net.get(), c.pairs.data(), count, -1.0f, worst);
}

TEST(SetReport, ClassesOfTargetsAndOutputs) {
  static const report_case cases[] = {
      // logistic(x - 0.5) >= 0.5 from x = 0.5 on: class 1 from there.
      {"one output: 1 from 0.5 on",
       {-0.5f, 1.0f},
       {0.0f, 0, 0.5f, 1, 0.4f, 1, 2.0f, 0, 3.0f, 1},
       std::vector<std::vector<long>>{{1, 1}, {1, 2}},
       3},
      // Output 0 is logistic(x), output 1 logistic(-x), output 2 logistic(0) = 0.5.
      {"three outputs: the largest",
       {0, 1, 0, -1, 0, 0},
       {2.0f, 1, 0, 0, -2.0f, 0, 1, 0, -2.0f, 1, 0, 0},
       std::vector<std::vector<long>>{{1, 1, 0}, {0, 1, 0}, {0, 0, 0}},
       2},
      // At x = 0 every output is 0.5: the first on ties.
      {"three outputs tied: the first",
       {0, 1, 0, -1, 0, 0},
       {0.0f, 0, 0, 1, 0.0f, 1, 0, 0},
       std::vector<std::vector<long>>{{1, 0, 0}, {0, 0, 0}, {1, 0, 0}},
       1},
      {"targets that are no classes", {0, 1, 0, -1}, {1.0f, 0.2f, 0.8f}, std::nullopt, 0},
  };
  for (const report_case& c : cases) {
    SCOPED_TRACE(c.comment);
    const set_report r = report_of(c);
    ASSERT_EQ(r.classes.has_value(), c.confusion.has_value());
    if (!r.classes) continue;
    EXPECT_EQ(r.classes->confusion, *c.confusion);
    EXPECT_EQ(r.classes->right, c.right);
  }
}

TEST(SetReport, PrecisionAndRecallOfEachClass) {
  class_figures f;
  f.classes = 3;
  f.confusion = {{4, 1, 0}, {2, 2, 0}, {0, 0, 0}};
  f.right = 6;
  EXPECT_DOUBLE_EQ(f.accuracy(), 6.0 / 9.0);
  EXPECT_EQ(f.precision(0), 4.0 / 6.0);
  EXPECT_EQ(f.precision(1), 2.0 / 3.0);
  EXPECT_EQ(f.precision(2), std::nullopt);  // nothing put in class 2
  EXPECT_EQ(f.recall(0), 4.0 / 5.0);
  EXPECT_EQ(f.recall(1), 2.0 / 4.0);
  EXPECT_EQ(f.recall(2), std::nullopt);  // nothing in class 2
}

TEST(SetReport, TheWorstPairsLargestFirstTiesByNumber) {
  // One output logistic(0) = 0.5 whatever the input: the error is |target - 0.5|, exactly.
  const report_case c{"", {0, 0}, {0, 0.5f, 0, 0.75f, 0, 0.25f, 0, 0.375f, 0, 0.0f, 0, 1.0f}, std::nullopt, 0};
  static const struct {
    std::size_t worst;
    std::vector<int> indices;
  } wanted[] = {
      {1, {4}},                   // 0.5 at pairs 4 and 5 (from 0): the first
      {2, {4, 5}},
      {4, {4, 5, 1, 2}},          // then 0.25 at pairs 1 and 2, in order
      {10, {4, 5, 1, 2, 3, 0}},   // all of them, 0.125 then 0
  };
  for (const auto& w : wanted) {
    SCOPED_TRACE(w.worst);
    const set_report r = report_of(c, w.worst);
    std::vector<int> got;
    for (const worst_pair& p : r.worst) got.push_back(p.index);
    EXPECT_EQ(got, w.indices);
  }
  EXPECT_TRUE(report_of(c, 0).worst.empty());
}

}  // namespace
}  // namespace synova
