// The command line on many threads: training saves the one-thread weights and propagation
// writes the one-thread results (and stops where it does) whatever the count.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

#include "support/e2e.hpp"
#include "support/temp_dir.hpp"

namespace synova::test {
namespace {

using namespace std::chrono_literals;

// Pairs of 60 inputs and 4 targets, for a 60-300-4 network: its first layer's work is large
// enough to be shared by the threads.
std::string wide_pairs(int count) {
  std::mt19937 rng(8);
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  std::string text;
  for (int p = 0; p < count; ++p) {
    for (int i = 0; i < 64; ++i) text += std::to_string(value(rng)) + (i == 63 ? "\n" : " ");
  }
  return text;
}

TEST(CommandLineThreads, TrainingSavesTheOneThreadWeightsOnAnyCount) {
  temp_dir dir;
  dir.write("wide.set", wide_pairs(30));
  std::string expected;
  for (const char* threads : {"1", "2", "3", "8", "auto"}) {
    SCOPED_TRACE(threads);
    const program_result result =
        run_command({"train", "--set", "wide.set", "--layers", "60,300,4", "--seed", "3", "--rate", "0.5",
                     "--tolerance", "0", "--max-passes", "3", "--threads", threads, "--save", "wide.wts"},
                    dir.path(), {}, 120s);
    EXPECT_EQ(result.exit_status, 1) << result.errors;
    if (expected.empty()) expected = dir.read("wide.wts");
    EXPECT_EQ(dir.read("wide.wts"), expected);
  }
  EXPECT_FALSE(expected.empty());
}

TEST(CommandLineThreads, RunWritesTheOneThreadResultsOnAnyCount) {
  temp_dir dir;
  dir.write("sum.wts", "@0.5 2\n3 1 \n\n   0.000000    1.000000   1.000000 \n");
  std::string observations;
  for (int i = 0; i < 40000; ++i) observations += std::to_string(i % 97) + "e-2 " + std::to_string(i % 13) + "e-1\n";
  dir.write("many.obs", observations);
  dir.write("cut.obs", observations.substr(0, 300000) + " x " + observations.substr(300000));
  for (const char* name : {"many.obs", "cut.obs"}) {
    SCOPED_TRACE(name);
    const program_result one = run_command({"run", "sum.wts", name, "--threads", "1"}, dir.path(), {}, 60s);
    for (const char* threads : {"2", "3", "8", static_cast<const char*>(nullptr)}) {
      SCOPED_TRACE(threads != nullptr ? threads : "every core");
      program_args args = {"run", "sum.wts", name};
      if (threads != nullptr) args.insert(args.end(), {"--threads", threads});
      const program_result got = run_command(args, dir.path(), {}, 60s);
      EXPECT_EQ(got.exit_status, one.exit_status);
      EXPECT_EQ(got.errors, one.errors);
      EXPECT_TRUE(got.output == one.output) << got.output.size() << " bytes, not " << one.output.size();
    }
  }
}

}  // namespace
}  // namespace synova::test
