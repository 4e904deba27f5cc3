// A run continued from its saved file is the run in memory: `synova train --save` then
// `--net` that file takes the passes and reaches the weights that training straight through
// does, to the bit, where the six-decimal file does not.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/e2e.hpp"
#include "support/program_texts.hpp"
#include "support/temp_dir.hpp"

namespace synova::test {
namespace {

using namespace std::chrono_literals;

struct continued_case {
  const char* comment;
  program_args start;   // the network and the run's own options, without --max-passes or --save
  program_args resume;  // the options of the continued run beside --net
  long total;           // passes straight through (--max-passes, or where it converges)
  long first;           // passes before the save
  const char* straight_outcome;
  const char* continued_outcome;
};

// The weights of xor.wts, a rate that six decimals would round (0.123456789 becomes 0.123457),
// and targets no output reaches; then the guide's XOR network created and trained to its 918
// passes in two goes.
const continued_case cases[] = {
    {"an endless run on a rate six decimals would round",
     {"--net", "xor.wts", "--rate", "0.123456789", "--tolerance", "0", "--set", "endless.set"},
     {"--tolerance", "0", "--set", "endless.set"}, 100, 50, "not converged after 100", "not converged after 50"},
    {"the guide's network, converging after the save",
     {"--layers", "2,3,1", "--seed", "1", "--rate", "1", "--tolerance", "0.1", "--set", "xor.set"},
     {"--tolerance", "0.1", "--set", "xor.set"}, 918, 400, "converged in 918", "converged in 518"},
};

program_args with(program_args args, const program_args& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

class ExactSave : public ::testing::Test {
 protected:
  ExactSave() {
    dir_.write("xor.set", xor_set);
    dir_.write("xor.wts", xor_weights_file);
    dir_.write("endless.set", endless_set);
  }
  program_result run(const program_args& args) { return run_command(args, dir_.path(), {}, 60s); }
  // The run stopped after c.first passes and saved in `form`, then continued from its file
  // for the rest of c.total, saving continued.wts.
  program_result continued(const continued_case& c, const char* form) {
    const program_result half = run(with(with({"train"}, c.start), {"--max-passes", std::to_string(c.first),
                                                                    "--save", "half.wts", "--save-format", form}));
    EXPECT_EQ(half.exit_status, 1) << half.errors;
    return run(with({"train", "--net", "half.wts", "--max-passes", std::to_string(c.total - c.first), "--save",
                     "continued.wts"},
                    c.resume));
  }
  temp_dir dir_;
};

std::string outcome(const program_result& result) { return result.output.substr(0, result.output.find(" passes,")); }
std::string max_error(const program_result& result) { return result.output.substr(result.output.find(" passes,")); }

TEST_F(ExactSave, ARunContinuedFromItsFileIsTheRunInMemory) {
  for (const continued_case& c : cases) {
    SCOPED_TRACE(c.comment);
    const program_result straight =
        run(with(with({"train"}, c.start), {"--max-passes", std::to_string(c.total), "--save", "straight.wts"}));
    ASSERT_EQ(outcome(straight), c.straight_outcome) << straight.errors;

    const program_result exact = continued(c, "exact");
    EXPECT_EQ(outcome(exact), c.continued_outcome) << exact.errors;
    EXPECT_EQ(max_error(exact), max_error(straight));
    EXPECT_EQ(dir_.read("continued.wts"), dir_.read("straight.wts"));

    // The six-decimal file is another network: the same test on it fails.
    continued(c, "six-decimals");
    EXPECT_NE(dir_.read("continued.wts"), dir_.read("straight.wts"));
  }
}

// The interactive program reads the exact form as it reads its own: its propagation of an
// exactly saved network writes the bytes the command line's does.
TEST_F(ExactSave, TheDialogueReadsTheExactForm) {
  // The exact form of a network with numbers of every kind: nine digits, exponents, -0.
  dir_.write("exact.wts",
             "@0.12345679 3\n3 3 1 \n\n"
             " 0.17572558  -0.5345317       1e-05 \n"
             "  1.7086834  -5.6686835 -3.0517578e-05 \n"
             " -5.1776667          -0   3.4174986 \n\n"
             "  3.2915137  -6.4450994  -6.5343523 \n");
  dir_.write("obs.txt", "0 0\n0 1\n1 0\n1 1\n");
  const program_result dialogue = run_on_pipes("Pexact.wts\nobs.txt\ndialogue.res\nQ", dir_.path());
  EXPECT_EQ(dialogue.exit_status, 255);
  ASSERT_EQ(run({"run", "exact.wts", "obs.txt", "cli.res"}).exit_status, 0);
  EXPECT_EQ(dir_.read("dialogue.res"), dir_.read("cli.res"));
}

}  // namespace
}  // namespace synova::test
