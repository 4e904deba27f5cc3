// The command line on many threads: training saves the one-thread weights whatever the count.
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

}  // namespace
}  // namespace synova::test
