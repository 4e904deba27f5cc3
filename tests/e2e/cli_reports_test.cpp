// What the command line reports from end to end when the input is odd: memory it cannot have,
// entries it refuses, observations that end short of a whole one, and a numeric fault in the
// middle of results written to standard output.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "support/e2e.hpp"
#include "support/program_texts.hpp"
#include "support/temp_dir.hpp"

namespace synova::test {
namespace {

using namespace std::chrono_literals;

class CommandLineReports : public ::testing::Test {
 protected:
  CommandLineReports() {
    dir_.write("xor.set", xor_set);
    dir_.write("xor.wts", xor_weights_file);
    dir_.write("net.wts", difference_net);
  }
  program_result run(const program_args& args, const resource_limits& limits = {}) {
    pipe_session s(dir_.path(), {}, args, limits);
    s.close_input();
    return s.wait_exit(60s);
  }
  temp_dir dir_;
};

TEST_F(CommandLineReports, MemoryForTheLayersThatCannotBeHadIsAnInputError) {
  if (address_sanitizer_build) GTEST_SKIP() << "AddressSanitizer maps terabytes: no address-space limit can be set";
  resource_limits limits;
  limits.address_space = 512u << 20;
  const program_result result =
      run({"train", "--layers", "2,20000,20000,1", "--rate", "1", "--tolerance", "0.1", "--set", "xor.set", "--save",
           "big.wts"},
          limits);
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.errors, "synova: not enough memory to hold a 20000 x 20000 matrix\n");
  EXPECT_FALSE(dir_.exists("big.wts"));
}

TEST_F(CommandLineReports, ARefusedEntryIsQuotedWithItsCutMarkedAndTheReason) {
  const std::string huge = "1" + std::string(100, '0');
  struct entry_case {
    const char* comment;
    std::string entry;
    std::string said;
  };
  const entry_case cases[] = {
      {"beyond the float range", huge,
       "\"100000000000000000000000...\" is beyond the range of the program's numbers"},
      {"a long word", "abcdefghijklmnopqrstuvwxyz", "\"abcdefghijklmnopqrstuvwx...\" is not a number"},
      {"a word of 24 bytes, shown whole", "abcdefghijklmnopqrstuvwx", "\"abcdefghijklmnopqrstuvwx\" is not a number"},
      {"a sign alone", "-", "\"-\" is not a number"},
  };
  for (const entry_case& c : cases) {
    SCOPED_TRACE(c.comment);
    dir_.write("bad.set", "0 0 0\n0 1 " + c.entry + "\n");
    const program_result training =
        run({"train", "--net", "xor.wts", "--set", "bad.set", "--tolerance", "0.1"});
    EXPECT_EQ(training.exit_status, 2);
    EXPECT_EQ(training.errors, "synova: bad.set: line 2: " + c.said + "\n");
    dir_.write("bad.obs", "0 0\n" + c.entry + " 1\n");
    const program_result results = run({"run", "net.wts", "bad.obs"});
    EXPECT_EQ(results.exit_status, 2);
    EXPECT_EQ(results.errors, "synova: bad.obs: line 2: " + c.said + "; the results end before it\n");
  }
}

TEST_F(CommandLineReports, ObservationsThatEndShortOfAWholeOneAreCounted) {
  // Three inputs, their sum the net input.
  dir_.write("sum.wts", "@0.5 2\n4 1 \n\n   0 1 1 1 \n");
  struct short_case {
    const char* comment;
    const char* net;
    const char* observations;
    const char* whole;  // the whole observations among them
    const char* echo;   // the inputs of the group left over, as the results echo them
    const char* said;   // after "synova: NAME: "
  };
  const short_case cases[] = {
      {"one number over", "net.wts", "0 0\n0 1\n1", "0 0\n0 1\n", "1.000000 ",
       "1 number left over after 2 whole observations of 2 inputs; not propagated"},
      {"a label column left in", "sum.wts", "1 0 0 1\n0 1 1 0\n", "1 0 0\n1 0 1\n", "1.000000 0.000000 ",
       "2 numbers left over after 2 whole observations of 3 inputs; not propagated"},
  };
  for (const short_case& c : cases) {
    SCOPED_TRACE(c.comment);
    dir_.write("obs.txt", c.observations);
    dir_.write("whole.txt", c.whole);
    // The results are P's all the same, the inputs of the group echoed.
    const std::string results = run({"run", c.net, "whole.txt"}).output + c.echo;
    const program_result from_file = run({"run", c.net, "obs.txt", "res.txt"});
    EXPECT_EQ(from_file.exit_status, 0);
    EXPECT_EQ(from_file.errors, "synova: obs.txt: " + std::string(c.said) + "\n");
    EXPECT_EQ(dir_.read("res.txt"), results);
    pipe_session piped(dir_.path(), {}, {"run", c.net});
    piped.send(c.observations);
    piped.close_input();
    const program_result from_pipe = piped.wait_exit();
    EXPECT_EQ(from_pipe.exit_status, 0);
    EXPECT_EQ(from_pipe.output, results);
    EXPECT_EQ(from_pipe.errors, "synova: standard input: " + std::string(c.said) + "\n");
  }
  EXPECT_EQ(run({"run", "net.wts", "whole.txt"}).errors, "");
}

// One input, one output: the net input is -800 times the input, so an input of 1 takes the
// exponential beyond its range and smaller ones do not.
constexpr const char* steep_net = "@1 2\n2 1 \n\n 0 -800\n";

// At a numeric fault, standard output holds the bytes P writes before that observation's forward
// pass: the lines before it, its line end and its inputs.
TEST_F(CommandLineReports, AFaultLeavesOnStandardOutputWhatPWritesBeforeIt) {
  dir_.write("steep.wts", steep_net);
  for (const int faulting : {1, 2, 40, 5000, 70000}) {
    std::string before;
    for (int i = 0; i < faulting - 1; ++i) before += "0.0" + std::to_string(i % 10) + (i % 7 == 0 ? "\n" : " ");
    dir_.write("before.obs", before);
    dir_.write("fault.obs", before + " 1\n0.05 0.06\n");
    const std::string expected = run({"run", "steep.wts", "before.obs"}).output + "1.000000 ";
    for (const char* threads : {"1", "2", "3", "8"}) {
      SCOPED_TRACE("observation " + std::to_string(faulting) + " on " + threads + " threads");
      const program_result result = run({"run", "--threads", threads, "steep.wts", "fault.obs"});
      EXPECT_EQ(result.exit_status, 3);
      EXPECT_TRUE(result.output == expected)
          << result.output.size() << " bytes, not " << expected.size() << "; the last: "
          << printable(result.output.substr(result.output.size() - std::min<std::size_t>(40, result.output.size())));
      EXPECT_EQ(result.errors.rfind("synova: The argument being passed to the exponential function", 0), 0u)
          << result.errors;
    }
  }
}

}  // namespace
}  // namespace synova::test
