// synova_create, synova_train and synova_save against the program: the creation dialogue and a
// training run to convergence give the same pass count and the same weights (the dialogue's
// six-decimal file of them, byte for byte); a pass limit stops where the command line's
// --max-passes stops, with the same exact file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "library/library_support.hpp"
#include "support/e2e.hpp"
#include "support/network_text.hpp"
#include "support/program_texts.hpp"
#include "support/temp_dir.hpp"

namespace synova::test {
namespace {

struct training_case {
  const char* comment;
  std::vector<int> counts;  // as the dialogue asks them
  int seed;
  float rate;
  float tolerance;
  std::vector<float> pairs;
};

const std::vector<float> xor_pairs = {0, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0};

// count pairs of spread inputs in [-1, 1) and targets in [0.2, 0.8).
std::vector<float> spread_pairs(int inputs, int outputs, int count, unsigned seed) {
  const auto in = static_cast<std::size_t>(inputs);
  const auto out = static_cast<std::size_t>(outputs);
  const std::vector<float> x = spread(in * static_cast<std::size_t>(count), seed, -1.0f, 1.0f);
  const std::vector<float> t = spread(out * static_cast<std::size_t>(count), seed + 1, 0.2f, 0.8f);
  std::vector<float> pairs;
  for (std::size_t p = 0; p < static_cast<std::size_t>(count); ++p) {
    pairs.insert(pairs.end(), x.begin() + static_cast<std::ptrdiff_t>(p * in),
                 x.begin() + static_cast<std::ptrdiff_t>((p + 1) * in));
    pairs.insert(pairs.end(), t.begin() + static_cast<std::ptrdiff_t>(p * out),
                 t.begin() + static_cast<std::ptrdiff_t>((p + 1) * out));
  }
  return pairs;
}

std::string typed(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  return text;
}

int pair_width(const training_case& c) { return c.counts.front() + c.counts.back(); }
int pair_count(const training_case& c) { return static_cast<int>(c.pairs.size()) / pair_width(c); }

// The creation dialogue's answers, from the layer count to the tolerance.
std::string creation_answers(const training_case& c) {
  std::string answers = std::to_string(c.counts.size()) + "\n";
  for (int count : c.counts) answers += std::to_string(count) + "\n";
  return answers + std::to_string(c.seed) + "\n" + typed(c.rate) + "\n" + typed(c.tolerance) + "\n";
}

std::string after(const char* key, const std::string& answers) {
  std::string text = key;
  text += answers;
  return text;
}

// Trains at the program's keyboard: `answers` after T, then the set and its count; saves as
// `saved` on convergence and returns to the main menu. Gives the passes its message counts.
long train_at_keyboard(const temp_dir& dir, program_session& s, const std::string& answers,
                       const training_case& c, const std::string& saved) {
  dir.write("set.txt", as_text(c.pairs, static_cast<std::size_t>(pair_width(c))));
  // Nothing more is sent while the network trains: a waiting byte would stop it.
  EXPECT_TRUE(s.send("T" + answers + "set.txt\n" + std::to_string(pair_count(c)) + "\n"));
  EXPECT_TRUE(s.expect("***** Training Completed in ", std::chrono::seconds(120)));
  EXPECT_TRUE(s.expect(" cycles *****" + save_prompt));
  const std::string shown = s.transcript();
  const std::size_t end = shown.rfind(" cycles *****");
  const std::size_t start = shown.rfind("Completed in ", end) + 13;
  EXPECT_TRUE(s.send(saved + "\n"));
  EXPECT_TRUE(s.expect("\nContinue training?"));
  EXPECT_TRUE(s.send("n"));
  EXPECT_TRUE(s.expect("(Q)uit\n"));
  return std::stol(shown.substr(start, end - start));
}

const training_case cases[] = {
    {"the guide's XOR session", {2, 3, 1}, 1, 1.0f, 0.1f, xor_pairs},
    {"XOR, a wider hidden layer, another seed and rate", {2, 4, 1}, 7, 0.5f, 0.2f, xor_pairs},
    {"no input: the bias node alone", {0, 1}, 3, 0.8f, 0.05f, {0.3f, 0.35f}},
    {"two hidden layers, a negative seed", {3, 5, 4, 2}, -3, 2.0f, 0.1f, spread_pairs(3, 2, 6, 2)},
    {"the scalar path's sizes", {12, 9, 3}, 12, 0.3f, 0.1f, spread_pairs(12, 3, 10, 3)},
    {"the vector paths' sizes", {30, 20, 5}, 4, 0.5f, 0.1f, spread_pairs(30, 5, 8, 4)},
    {"three hidden layers", {5, 8, 8, 8, 2}, 9, 1.5f, 0.1f, spread_pairs(5, 2, 7, 5)},
};

TEST(LibraryTraining, CreatedAndTrainedAsTheDialogueDoes) {
  for (const training_case& c : cases) {
    SCOPED_TRACE(c.comment);
    temp_dir dir;
    pipe_session s(dir.path());
    ASSERT_TRUE(s.expect("(Q)uit\n"));
    const long program_passes = train_at_keyboard(dir, s, after("M", creation_answers(c)), c, "program.wts");
    ASSERT_TRUE(s.send("Q"));
    EXPECT_EQ(s.wait_exit().exit_status, 255);

    const net_handle net =
        hold(synova_create(static_cast<int>(c.counts.size()), c.counts.data(), c.seed, c.rate));
    ASSERT_NE(net, nullptr);
    long passes = 0;
    float max_error = -1.0f;
    ASSERT_EQ(synova_train(net.get(), c.pairs.data(), pair_count(c), c.rate, c.tolerance, 10000000, &passes,
                           &max_error),
              SYNOVA_OK);
    EXPECT_EQ(passes, program_passes);
    EXPECT_LE(max_error, c.tolerance);
    ASSERT_EQ(synova_save(net.get(), dir.file("library.wts").c_str()), SYNOVA_OK);
    EXPECT_EQ(at_six_decimals(dir.file("library.wts")), dir.read("program.wts"));
  }
}

// A second call is a new run on the trained weights, as U at the architecture menu starts one.
TEST(LibraryTraining, EveryCallStartsANewRunOnTheWeightsAsTheyAre) {
  training_case c = cases[0];
  temp_dir dir;
  pipe_session s(dir.path());
  ASSERT_TRUE(s.expect("(Q)uit\n"));
  const long first = train_at_keyboard(dir, s, after("M", creation_answers(c)), c, "");
  c.rate = 0.75f;
  c.tolerance = 0.05f;
  const long second = train_at_keyboard(dir, s, after("U", typed(c.rate) + "\n" + typed(c.tolerance) + "\n"),
                                        c, "program.wts");
  ASSERT_TRUE(s.send("Q"));
  EXPECT_EQ(s.wait_exit().exit_status, 255);

  const net_handle net = hold(synova_create(3, cases[0].counts.data(), 1, 1.0f));
  long passes = 0;
  ASSERT_EQ(synova_train(net.get(), c.pairs.data(), 4, 1.0f, 0.1f, 10000000, &passes, nullptr), SYNOVA_OK);
  EXPECT_EQ(passes, first);
  ASSERT_EQ(synova_train(net.get(), c.pairs.data(), 4, c.rate, -c.tolerance, 10000000, &passes, nullptr), SYNOVA_OK);
  EXPECT_EQ(passes, second);
  ASSERT_EQ(synova_save(net.get(), dir.file("library.wts").c_str()), SYNOVA_OK);
  EXPECT_EQ(at_six_decimals(dir.file("library.wts")), dir.read("program.wts"));
}

// Stopped by the pass limit, the weights and the last pass's largest error are the command
// line's for --max-passes; a limit the run converges at is no stop.
TEST(LibraryTraining, APassLimitStopsAsTheCommandLinesDoes) {
  const training_case& c = cases[0];
  static const struct {
    long limit;
    int status;
  } limits[] = {{1, SYNOVA_NOT_CONVERGED}, {100, SYNOVA_NOT_CONVERGED}, {917, SYNOVA_NOT_CONVERGED}, {918, SYNOVA_OK}};
  temp_dir dir;
  dir.write("xor.set", as_text(c.pairs, 3));
  for (const auto& l : limits) {
    SCOPED_TRACE(l.limit);
    const program_result r = run_command({"train", "--layers", "2,3,1", "--seed", "1", "--rate", "1", "--tolerance",
                                          "0.1", "--set", "xor.set", "--max-passes", std::to_string(l.limit),
                                          "--save", "cli.wts"},
                                         dir.path());
    const net_handle net = hold(synova_create(3, c.counts.data(), 1, 1.0f));
    long passes = 0;
    float max_error = 0.0f;
    ASSERT_EQ(synova_train(net.get(), c.pairs.data(), 4, 1.0f, 0.1f, l.limit, &passes, &max_error), l.status);
    EXPECT_EQ(passes, l.limit);
    EXPECT_EQ(r.exit_status, l.status == SYNOVA_OK ? 0 : 1) << r.errors;
    EXPECT_EQ(r.output, std::string(l.status == SYNOVA_OK ? "converged in " : "not converged after ") +
                            std::to_string(l.limit) + " passes, max error " + fixed(max_error) +
                            "\n");
    ASSERT_EQ(synova_save(net.get(), dir.file("library.wts").c_str()), SYNOVA_OK);
    EXPECT_EQ(dir.read("library.wts"), dir.read("cli.wts"));
  }
}

// Saved and loaded between two calls, the network trains on as it would have in memory: the
// same passes to convergence and the same file at the end.
TEST(LibraryTraining, ALoadedSaveTrainsOnAsTheNetworkInMemory) {
  const training_case& c = cases[3];
  temp_dir dir;
  const net_handle straight = hold(synova_create(static_cast<int>(c.counts.size()), c.counts.data(), c.seed, c.rate));
  long total = 0;
  ASSERT_EQ(synova_train(straight.get(), c.pairs.data(), pair_count(c), c.rate, c.tolerance, 10000000, &total, nullptr),
            SYNOVA_OK);
  ASSERT_GT(total, 20);
  ASSERT_EQ(synova_save(straight.get(), dir.file("straight.wts").c_str()), SYNOVA_OK);

  const net_handle first = hold(synova_create(static_cast<int>(c.counts.size()), c.counts.data(), c.seed, c.rate));
  long passes = 0;
  ASSERT_EQ(synova_train(first.get(), c.pairs.data(), pair_count(c), c.rate, c.tolerance, total / 2, &passes, nullptr),
            SYNOVA_NOT_CONVERGED);
  ASSERT_EQ(synova_save(first.get(), dir.file("half.wts").c_str()), SYNOVA_OK);
  const net_handle loaded = hold(synova_load(dir.file("half.wts").c_str(), nullptr, 0));
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(synova_train(loaded.get(), c.pairs.data(), pair_count(c), c.rate, c.tolerance, 10000000, &passes, nullptr),
            SYNOVA_OK);
  EXPECT_EQ(passes, total - total / 2);
  ASSERT_EQ(synova_save(loaded.get(), dir.file("continued.wts").c_str()), SYNOVA_OK);
  EXPECT_EQ(dir.read("continued.wts"), dir.read("straight.wts"));
}

}  // namespace
}  // namespace synova::test
