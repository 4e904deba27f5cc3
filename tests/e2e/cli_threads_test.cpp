// The command line on many threads: training saves the one-thread weights and propagation
// writes the one-thread results (and stops where it does) whatever the count.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>

#include "support/e2e.hpp"
#include "support/program_texts.hpp"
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

// When no thread can be started (a process limit as `ulimit -u` sets it, a pids cgroup, a batch
// scheduler's task limit), every subcommand that would start one does its work without it: the
// same status, output and files as with threads.
TEST(CommandLineThreads, WhenNoThreadCanBeStartedTheWorkIsDoneWithoutOne) {
  temp_dir dir;
  // Open to the user the limited program may run as.
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  dir.write("wide.set", wide_pairs(30));
  dir.write("xor.set", xor_set);
  dir.write("xor.wts", xor_weights_file);
  dir.write("sum.wts", "@0.5 2\n3 1 \n\n   0.000000    1.000000   1.000000 \n");
  std::string observations;
  for (int i = 0; i < 40000; ++i) observations += std::to_string(i % 97) + "e-2 " + std::to_string(i % 13) + "e-1\n";
  dir.write("many.obs", observations);
  const program_args xor_training = {"train", "--net", "xor.wts", "--set", "xor.set", "--tolerance", "0.1"};
  auto with = [](program_args args, const program_args& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  struct threads_case {
    const char* comment;
    program_args args;
    const char* written;  // a file the run writes, or ""
  };
  const threads_case cases[] = {
      {"the clock of --progress", with(xor_training, {"--progress", "--save", "out.wts"}), "out.wts"},
      {"the clock of --log", with(xor_training, {"--log", "out.csv"}), "out.csv"},
      {"training on four threads",
       {"train", "--set", "wide.set", "--layers", "60,300,4", "--seed", "3", "--rate", "0.5", "--tolerance", "0",
        "--max-passes", "3", "--threads", "4", "--save", "wide.wts"},
       "wide.wts"},
      {"propagating on four threads", {"run", "--threads", "4", "sum.wts", "many.obs"}, ""},
  };
  resource_limits no_threads;
  no_threads.processes = 1;
  // LeakSanitizer's check at the end starts a thread of its own, which cannot be had here.
  const char* const sanitizer = std::getenv("ASAN_OPTIONS");
  const env_overrides no_leak_check = {
      {"ASAN_OPTIONS", std::string(sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0"}};
  for (const threads_case& c : cases) {
    SCOPED_TRACE(c.comment);
    const program_result free = run_command(c.args, dir.path(), {}, 120s);
    const std::string free_file = *c.written != '\0' ? dir.read(c.written) : std::string();
    // The limited program's user may not write over the file of another.
    if (*c.written != '\0') std::filesystem::remove(dir.file(c.written));
    pipe_session s(dir.path(), no_leak_check, c.args, no_threads);
    s.close_input();
    const program_result limited = s.wait_exit(120s);
    EXPECT_EQ(limited.signal, 0);
    EXPECT_EQ(limited.exit_status, free.exit_status) << limited.errors;
    EXPECT_TRUE(limited.output == free.output) << limited.output.size() << " bytes, not " << free.output.size();
    if (*c.written != '\0') {
      EXPECT_EQ(dir.read(c.written), free_file);
    }
  }
}

}  // namespace
}  // namespace synova::test
