// The training run in the process, on a console whose user answers each prompt only when it
// is asked and presses keys during training once the run has reached a given point. Results
// are held against the plain reference, pair for pair.
#include "dialogue/train.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/transfer.hpp"
#include "console/console.hpp"
#include "console/fatal.hpp"
#include "reference/reference.hpp"
#include "support/temp_dir.hpp"
#include "dialogue/training_set.hpp"

namespace synova::test {
namespace {

constexpr std::string_view training_menu_head = "\n\n****** Network is currently training ******";

// Keys and lines typed only when wanted. An answer is typed when the program reads and
// nothing typed is left; a training key is typed when a keyboard test finds `ready` true.
class staged_console : public console_io {
 public:
  staged_console() { set_console(this); }
  ~staged_console() override { set_console(nullptr); }
  staged_console(const staged_console&) = delete;
  staged_console& operator=(const staged_console&) = delete;

  void answer(const std::string& text) { steps_.push_back({codes(text), nullptr}); }
  void answer_key(int code) { steps_.push_back({{code}, nullptr}); }
  void key_when(const std::string& text, std::function<bool()> ready) {
    steps_.push_back({codes(text), std::move(ready)});
  }

  int read_key() override {
    if (!ready_to_read()) quit_program();
    const int code = typed_.front();
    typed_.pop_front();
    return code;
  }

  bool key_waiting() override {
    if (!training_) ++polls_in_line_mode_;
    if (typed_.empty() && !steps_.empty() && steps_.front().ready && steps_.front().ready()) reveal();
    return !typed_.empty();
  }

  std::optional<std::string> read_line() override {
    if (training_) ++lines_in_training_mode_;
    if (!ready_to_read()) return std::nullopt;
    std::string line;
    while (!typed_.empty()) {
      const int code = typed_.front();
      typed_.pop_front();
      if (code == '\n') break;
      line.push_back(static_cast<char>(code));
    }
    return line;
  }

  void write(std::string_view text) override {
    if (!training_ && text.starts_with(training_menu_head)) ++menus_in_line_mode_;
    output_.append(text);
  }
  void flush() override {}
  void training_mode(bool on) override { training_ = on; }

  const std::string& output() const { return output_; }
  bool all_used() const { return steps_.empty() && typed_.empty(); }
  int lines_in_training_mode() const { return lines_in_training_mode_; }
  int polls_in_line_mode() const { return polls_in_line_mode_; }
  int menus_in_line_mode() const { return menus_in_line_mode_; }

 private:
  struct step {
    std::vector<int> keys;
    std::function<bool()> ready;  // null: typed when the program waits for it
  };

  static std::vector<int> codes(const std::string& text) {
    std::vector<int> keys;
    for (char c : text) keys.push_back(static_cast<unsigned char>(c));
    return keys;
  }

  // The program is waiting: the next step is typed, whatever it was meant for.
  bool ready_to_read() {
    if (typed_.empty() && !steps_.empty()) reveal();
    return !typed_.empty();
  }

  void reveal() {
    typed_.insert(typed_.end(), steps_.front().keys.begin(), steps_.front().keys.end());
    steps_.pop_front();
  }

  std::deque<step> steps_;
  std::deque<int> typed_;
  std::string output_;
  bool training_ = false;
  int lines_in_training_mode_ = 0;
  int polls_in_line_mode_ = 0;
  int menus_in_line_mode_ = 0;
};

using reference::ref_network;

// XOR on a 2-3-1 network with fixed weights; with beta 1 and tolerance 0.1 it takes 624 passes.
const std::vector<int> xor_widths = {3, 3, 1};
const std::vector<std::vector<float>> xor_weights = {
    {0.1f, -0.2f, 0.3f, -0.4f, 0.9f, -0.7f, 0.5f, -0.8f, 0.6f},
    {0.2f, -0.5f, 0.7f},
};
const std::vector<float> xor_pairs = {0, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0};
constexpr int xor_obs = 4;
constexpr int xor_pair_size = 3;

// Pairs presented so far in the run: whole passes, then the pairs of the current one.
long pairs_presented() {
  return training.cycle * xor_obs + static_cast<long>(training_set.tset2 - training_set.tset1) / xor_pair_size;
}
bool mid_pass() { return training_set.tset2 != training_set.tset1 && pairs_presented() % xor_obs != 0; }

// A key pressed in the training menu, as the reference sees it: after `after` pairs the
// learning parameters become beta and epsilon.
struct parameter_change {
  long after;
  float beta;
  float epsilon;
};

struct reference_result {
  long cycles = 0;
  float last_maxerr = 0.0f;
};

// Passes until one needs no update, exactly as a training run presents the pairs.
reference_result reference_run(ref_network& n, const std::vector<float>& set, int obs,
                               std::optional<parameter_change> change = std::nullopt) {
  reference_result result;
  long presented = 0;
  for (;;) {
    bool updated = false;
    n.MAXERR = 0.0f;
    for (int p = 0; p < obs; ++p, ++presented) {
      if (change && presented == change->after) {
        n.beta = change->beta;
        n.epsilon = change->epsilon;
      }
      if (reference::train_pair(n, &set[static_cast<std::size_t>(p * xor_pair_size)]) == 0) updated = true;
    }
    ++result.cycles;
    result.last_maxerr = n.MAXERR;
    if (!updated) return result;
  }
}

ref_network reference_network(const std::vector<int>& widths, const std::vector<std::vector<float>>& weights,
                              float beta, float epsilon) {
  ref_network n = reference::make_network(widths);
  for (std::size_t i = 0; i < weights.size(); ++i) n.W[i] = weights[i];
  n.beta = beta;
  n.epsilon = epsilon;
  return n;
}

std::vector<std::uint32_t> bits(const std::vector<float>& values) {
  std::vector<std::uint32_t> patterns;
  for (float v : values) patterns.push_back(std::bit_cast<std::uint32_t>(v));
  return patterns;
}

std::vector<std::uint32_t> current_weight_bits() {
  std::vector<float> all;
  for (const matrix* m : net.W) all.insert(all.end(), m->Matrix[0], m->Matrix[0] + m->Rows * m->Cols);
  return bits(all);
}

std::vector<std::uint32_t> reference_weight_bits(const ref_network& n) {
  std::vector<float> all;
  for (const auto& w : n.W) all.insert(all.end(), w.begin(), w.end());
  return bits(all);
}

const std::string architecture_menu =
    "\n\n       (M)anually create architecture\n       (R)ead architecture/weights from external file"
    "\n       (Q)uit to main menu";
const std::string use_line = "\n       (U)se current architecture/weights";
const std::string training_menu =
    "\n\n****** Network is currently training ******\nB change learning rate\nE change error tolerance"
    "\nW save weights to file\nQ abort and exit\nA abort to main menu\nAny other key gives status of network"
    "\n\n*******************************************";
const std::string save_prompt = "\nFile to save weights (return if no save)»";

// Each test trains the program's current network; it starts with none and ends with none.
class TrainingRun : public ::testing::Test {
 protected:
  TrainingRun() { dir_.write("xor.set", "0 0 0\n0 1 1\n1 0 1\n1 1 0\n"); }

  ~TrainingRun() override {
    EXPECT_EQ(keyboard_.lines_in_training_mode(), 0) << "a line was read while keys were in training mode";
    EXPECT_EQ(keyboard_.polls_in_line_mode(), 0) << "the keyboard was tested outside training mode";
    // A key typed the moment the menu shows must already be one the training sees.
    EXPECT_EQ(keyboard_.menus_in_line_mode(), 0) << "the training menu was shown before keys were in training mode";
    if (net.N != 0) remove_network(net);
    net = network{};
    training = training_state{};
    release_training_set();
    training_set = training_set_state{};
  }

  // The current network: the given widths and weights, beta and epsilon.
  static void install(const std::vector<int>& widths, const std::vector<std::vector<float>>& weights, float beta,
                      float epsilon) {
    net.N = static_cast<int>(widths.size());
    net.nodes_in_layer = widths;
    create_architecture(net);
    create_transfers_derivatives(net);
    for (std::size_t i = 0; i < weights.size(); ++i)
      std::copy(weights[i].begin(), weights[i].end(), net.W[i]->Matrix[0]);
    net.beta = beta;
    net.epsilon = epsilon;
  }

  // U with the parameters kept, then the XOR set.
  void use_xor(float epsilon = 0.1f) {
    install(xor_widths, xor_weights, 1.0f, epsilon);
    keyboard_.answer("u\n\n" + dir_.file("xor.set").string() + "\n4\n");
  }

  temp_dir dir_;
  staged_console keyboard_;
};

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

TEST_F(TrainingRun, StatusBeforeTheFirstPassShowsZeroesAndNGivesAnotherOption) {
  use_xor();
  keyboard_.key_when("x", [] { return true; });
  keyboard_.answer("n");
  keyboard_.answer("A");
  train_network();
  const std::string tail =
      training_menu + "\nLastCycleMAXERR=0.000000 cycle=0 ß=1.000000 ε=0.100000\nContinue?Option?";
  const std::string& printed = keyboard_.output();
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
      if (pairs_presented() < 10 || !mid_pass()) return false;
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
    EXPECT_EQ(status_at, pressed_at);
    EXPECT_EQ(training.cycle, run.cycles);
    EXPECT_EQ(current_weight_bits(), reference_weight_bits(expected));
    EXPECT_NE(keyboard_.output().find(training_menu + c.prompt + training_menu + "\nLastCycleMAXERR="),
              std::string::npos);
    EXPECT_TRUE(keyboard_.all_used());
    remove_network(net);
    net = network{};
  }
}

TEST_F(TrainingRun, NegativeToleranceAfterEIsKeptAndTrainingGoesOn) {
  use_xor();
  long pressed_in_cycle = -1;
  keyboard_.key_when("e", [&] {
    pressed_in_cycle = training.cycle;
    return pairs_presented() >= 10;
  });
  keyboard_.answer("-0.1\n");
  keyboard_.key_when("?", [&] { return training.cycle >= pressed_in_cycle + 1000; });
  keyboard_.answer("nA");
  train_network();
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
  ASSERT_EQ(net.N, 3);
  EXPECT_EQ(training_set.tset1, nullptr);
  ref_network saved = reference::make_network(xor_widths);
  for (std::size_t i = 0; i < 2; ++i)
    saved.W[i].assign(net.W[i]->Matrix[0], net.W[i]->Matrix[0] + net.W[i]->Rows * net.W[i]->Cols);
  saved.beta = net.beta;
  EXPECT_EQ(dir_.read("mid.wts"), reference::weights_file(saved));
  EXPECT_GE(training.cycle, 2);

  // The next run offers the network just trained.
  const std::size_t before = keyboard_.output().size();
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
