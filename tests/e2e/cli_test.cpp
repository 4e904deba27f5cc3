// What each kind of call of the command line answers when it cannot do what it is asked, from
// end to end: help and version, usage errors with status 2, input errors that leave the save
// target as it was, and a numeric fault with status 3.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "e2e/command_line_fixture.hpp"
#include "support/e2e.hpp"
#include "support/program_texts.hpp"

namespace synova::test {
namespace {

// Each row is one call, judged by its status, the start of its standard output and its whole
// standard error. A new usage error needs just a row with its first error line; the hint that
// follows is added in the loop.
TEST_F(CommandLine, HelpVersionAndUsageErrors) {
  struct call_case {
    const char* comment;
    program_args args;
    int status;
    const char* output_starts;  // standard output begins with it ("" : it is empty)
    const char* error;          // the first line of standard error ("" : it is empty)
  };
  // Several rows separate a malformed value from one that is well formed but out of range. 1e39 is
  // a proper number, yet the largest float is about 3.4e38, so the range is what the message must
  // name. Likewise 99999999999999999999 does not fit in 64 bits, and still has to be reported with
  // the limits of its own layer, not as text that is no integer.
  static const call_case cases[] = {
      {"--help", {"--help"}, 0, "Usage: synova", ""},
      {"-h", {"-h"}, 0, "Usage: synova", ""},
      {"a subcommand's help", {"train", "--help"}, 0, "Usage: synova train --set FILE --tolerance E\n", ""},
      {"help after other options", {"run", "x.wts", "-h"}, 0, "Usage: synova run [OPTIONS] NET", ""},
      {"--version", {"--version"}, 0, "synova 1.0\n", ""},
      {"unknown subcommand", {"fly"}, 2, "", "synova: unknown command 'fly'"},
      {"unknown option before a subcommand", {"--fly"}, 2, "", "synova: unknown option '--fly'"},
      {"unknown option", {"train", "--fly"}, 2, "", "synova: unknown option '--fly'"},
      {"unknown short option", {"run", "-x"}, 2, "", "synova: unknown option '-x'"},
      {"missing value", {"train", "--set"}, 2, "", "synova: option --set needs a value (FILE)"},
      {"malformed rate", {"train", "--set", "xor.set", "--layers", "2,3,1", "--rate", "fast", "--tolerance", "0.1"},
       2, "", "synova: invalid value 'fast' for --rate: not a number"},
      {"rate with trailing text", {"train", "--set", "xor.set", "--layers", "2,3,1", "--rate", "1x", "--tolerance", "1"},
       2, "", "synova: invalid value '1x' for --rate: not a number"},
      {"rate beyond the floats", {"train", "--set", "xor.set", "--layers", "2,3,1", "--rate", "1e39", "--tolerance", "1"},
       2, "", "synova: invalid value '1e39' for --rate: beyond the range of the program's numbers"},
      {"malformed layers", {"train", "--set", "xor.set", "--layers", "2,,1", "--rate", "1", "--tolerance", "0.1"}, 2,
       "", "synova: invalid value '2,,1' for --layers: not a list of integers separated by commas"},
      {"a count beyond every integer", {"train", "--set", "xor.set", "--layers", "2,99999999999999999999,1", "--rate",
                                         "1", "--tolerance", "0.1"},
       2, "", "synova: --layers: the width of hidden layer 1 must be from 1 to 32767"},
      {"a negative count beyond every integer", {"train", "--set", "xor.set", "--layers", "-99999999999999999999,1",
                                                  "--rate", "1", "--tolerance", "0.1"},
       2, "", "synova: --layers: the input entries must be from 0 to 32766"},
      {"one layer", {"train", "--set", "xor.set", "--layers", "2", "--rate", "1", "--tolerance", "0.1"}, 2, "",
       "synova: --layers needs from 2 to 32767 numbers"},
      {"no output", {"train", "--set", "xor.set", "--layers", "2,3,0", "--rate", "1", "--tolerance", "0.1"}, 2, "",
       "synova: --layers: the output entries must be from 1 to 32767"},
      {"seed beyond 16 bits", {"train", "--set", "xor.set", "--layers", "2,1", "--seed", "40000", "--rate", "1",
                               "--tolerance", "1"},
       2, "", "synova: invalid value '40000' for --seed: must be from -32768 to 32767"},
      {"both starts", {"train", "--set", "xor.set", "--layers", "2,1", "--net", "xor.wts", "--tolerance", "1"}, 2, "",
       "synova: train needs one of --layers and --net"},
      {"no start", {"train", "--set", "xor.set", "--tolerance", "1"}, 2, "",
       "synova: train needs one of --layers and --net"},
      {"no rate with layers", {"train", "--set", "xor.set", "--layers", "2,1", "--tolerance", "1"}, 2, "",
       "synova: --layers needs --rate"},
      {"no tolerance", {"train", "--set", "xor.set", "--net", "xor.wts"}, 2, "", "synova: train needs --tolerance"},
      {"seed with a file", {"train", "--set", "xor.set", "--net", "xor.wts", "--seed", "1", "--tolerance", "1"}, 2,
       "", "synova: --seed goes with --layers, not --net"},
      {"an option twice", {"train", "--set", "xor.set", "--set", "xor.set"}, 2, "",
       "synova: option --set given twice"},
      {"a value for a flag", {"train", "--progress=yes"}, 2, "", "synova: option --progress takes no value"},
      {"zero passes", {"train", "--set", "xor.set", "--net", "xor.wts", "--tolerance", "1", "--max-passes", "0"}, 2,
       "", "synova: invalid value '0' for --max-passes: must be from 1 to 9223372036854775807"},
      {"an unknown save format", {"train", "--set", "xor.set", "--net", "xor.wts", "--tolerance", "1", "--save",
                                  "out.wts", "--save-format", "exactly"},
       2, "", "synova: invalid value 'exactly' for --save-format: exact or six-decimals"},
      {"a save format without a save", {"train", "--set", "xor.set", "--net", "xor.wts", "--tolerance", "1",
                                        "--save-format", "exact"},
       2, "", "synova: --save-format goes with --save"},
      {"run without a network", {"run"}, 2, "", "synova: run needs a network file"},
      {"run with four operands", {"run", "a", "b", "c", "d"}, 2, "", "synova: unexpected operand 'd'"},
  };
  for (const call_case& c : cases) {
    SCOPED_TRACE(c.comment);
    const program_result result = run(c.args);
    EXPECT_EQ(result.exit_status, c.status);
    // Taking a prefix from position 0 is valid even when the output is shorter than the expected
    // start; the comparison then simply fails and shows what came.
    EXPECT_EQ(result.output.substr(0, std::string_view(c.output_starts).size()), c.output_starts);
    // An empty expected start matches every output in the comparison above, so silence on standard
    // output has to be checked separately.
    if (*c.output_starts == '\0') {
      EXPECT_EQ(result.output, "");
    }
    // Calls answered with status 0 must leave standard error empty, without even the usage hint.
    if (*c.error == '\0') {
      EXPECT_EQ(result.errors, "");
    } else {
      // Usage errors give the hint too; nothing is written in the directory.
      EXPECT_EQ(result.errors, std::string(c.error) + "\n" + usage_hint);
    }
    // Some rows name files that do not exist, such as out.wts after --save. Comparing the whole
    // listing shows that a refused call created none of them, and that no row leaves anything
    // behind for the next.
    EXPECT_EQ(dir_.names(), (std::vector<std::string>{"endless.set", "net.wts", "xor.set", "xor.wts"}));
  }
}

// Looks for each word anywhere in the help, so its wording and layout can change freely. The list
// is kept by hand: a new subcommand or option is covered once it is added here.
TEST_F(CommandLine, TheUsageNamesEverySubcommandAndOption) {
  const program_result result = run({"--help"});
  for (const char* word : {"train", "run", "prepare", "--set", "--layers", "--seed", "--net", "--rate", "--tolerance",
                           "--pairs", "--save", "--save-format", "--max-passes", "--progress", "--log", "--no-header",
                           "Exit status"})
    EXPECT_NE(result.output.find(word), std::string::npos) << word;
}

// Every row fails on its network or its training set, while the same call also names a save file
// and a log. The save file must keep its old bytes and the log must not appear, so outputs may not
// be touched before the inputs have been accepted.
TEST_F(CommandLine, InputErrorsLeaveTheSaveTargetAsItWas) {
  dir_.write("keep.wts", "precious");
  // A pair for the XOR network is two inputs and one target, three numbers; the five here make one
  // pair and leave two over.
  dir_.write("short.set", "0 0 0\n0 1\n");
  dir_.write("words.set", "0 0 0\n0 1 1\n\n1 0 one\n");
  struct error_case {
    const char* comment;
    program_args args;
    const char* error;
  };
  // The counts in the messages follow from the shape of the network. xor.set holds 12 numbers, 4
  // pairs of 3, so asking for 5 pairs falls short; for layers 4,1 a pair is 5 numbers, and 12
  // leaves a remainder of 2.
  static const error_case cases[] = {
      {"no such set", {"--net", "xor.wts", "--set", "none.set"},
       "synova: none.set: cannot open the training set: No such file or directory"},
      {"a directory as the set", {"--net", "xor.wts", "--set", "."},
       "synova: .: cannot open the training set: Is a directory"},
      {"numbers not in whole pairs", {"--net", "xor.wts", "--set", "short.set"},
       "synova: short.set: 5 numbers, not a whole number of pairs of 2 inputs and 1 target"},
      {"fewer pairs than asked", {"--net", "xor.wts", "--set", "xor.set", "--pairs", "5"},
       "synova: xor.set: 4 whole pairs of 2 inputs and 1 target (12 numbers), fewer than the 5 asked for"},
      {"a word in the set", {"--net", "xor.wts", "--set", "words.set"},
       "synova: words.set: line 4: \"one\" is not a number"},
      {"a set for another shape", {"--layers", "4,1", "--rate", "1", "--set", "xor.set"},
       "synova: xor.set: 12 numbers, not a whole number of pairs of 4 inputs and 1 target"},
      {"no network file", {"--net", "none.wts", "--set", "xor.set"},
       "synova: none.wts: cannot open the network file: No such file or directory"},
      {"not a network file", {"--net", "xor.set", "--set", "xor.set"},
       "synova: xor.set: This is not an architectural file."},
  };
  for (const error_case& c : cases) {
    SCOPED_TRACE(c.comment);
    // The options shared by the rows come first and the row's own follow. --rate is not among them
    // because only a start from --layers needs it, so that row brings its own.
    program_args args = {"train", "--tolerance", "0.1", "--save", "keep.wts", "--log", "log.csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const program_result result = run(args);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.output, "");
    // The message is the whole of standard error: unlike a usage error, an input error gets no
    // usage hint.
    EXPECT_EQ(result.errors, std::string(c.error) + "\n");
    EXPECT_EQ(dir_.read("keep.wts"), "precious");
    EXPECT_FALSE(dir_.exists("log.csv"));
  }
  // A set with a word after the pairs asked for trains, as the dialogue reads no further.
  EXPECT_EQ(run({"train", "--net", "xor.wts", "--tolerance", "0.1", "--set", "words.set", "--pairs", "2"}).exit_status,
            0);
}

// The same fault is provoked in training and in propagation, and both must give the identical
// report. It names 800, not -800, because the logistic function takes the exponential of the
// negated net input: 1 times -800 gives e(800).
TEST_F(CommandLine, ANumericFaultGivesStatusThreeWithTheReportAndWritesNothing) {
  // A net input of -800 takes the exponential beyond its range.
  dir_.write("steep.wts", "@1 2\n2 1 \n\n 0 -800\n");
  // Serves both calls: training reads one pair, input 1 and target 1, while the run reads two
  // observations of one input each. In either case the first input is 1, so the first forward pass
  // already faults.
  dir_.write("one.set", "1 1\n");
  dir_.write("keep.txt", "precious");
  const std::string report =
      "synova: The argument being passed to the exponential function e(x) is too large."
      "\nThe argument passed is 800.000000\n\nInspect the training set for abnormally large values."
      "\nThese may cause the net input into the neuron to become too large."
      "\nIf this is the case, rescale the training set to smaller values\nand start over.\n";
  // The element type is spelled out because a range written as nested braces alone gives the loop
  // nothing to deduce a type from.
  for (const program_args& args :
       {program_args{"train", "--net", "steep.wts", "--set", "one.set", "--tolerance", "0", "--save", "keep.txt"},
        program_args{"run", "steep.wts", "one.set", "keep.txt"}}) {
    SCOPED_TRACE(args.front());
    const program_result result = run(args);
    EXPECT_EQ(result.exit_status, 3);
    // Here the results are bound for keep.txt, so nothing may reach standard output. A run that
    // writes its results to standard output does leave there what precedes the fault.
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors, report);
    EXPECT_EQ(dir_.read("keep.txt"), "precious");
    // Four files from the fixture and the three written above make seven; an eighth would be a
    // leftover of the failed call.
    EXPECT_EQ(dir_.names().size(), 7u);
  }
}

// The operands of run are the network, the observations and the results, in that order. All rows
// but the last name keep.txt for the results, and its old contents must survive each failure.
TEST_F(CommandLine, RunErrorsWriteNothing) {
  dir_.write("keep.txt", "precious");
  dir_.write("obs.txt", "0 0\n");
  // The first layer size in a network file is one more than the number of inputs: 2 in steep.wts
  // means one input, so the 1 here means none. The file is otherwise well formed, with 0.5 as its
  // single weight.
  dir_.write("inputless.wts", "@0.5 2\n1 1 \n\n   0.5 \n");
  struct error_case {
    const char* comment;
    program_args args;
    const char* error;
  };
  // Each row has one thing wrong and the other operands usable, so the message can be tied to its
  // cause. In the second row obs.txt stands in both places, and it is refused as a network, not as
  // observations.
  static const error_case cases[] = {
      {"no network file", {"run", "none.wts", "obs.txt", "keep.txt"},
       "synova: none.wts: cannot open the network file: No such file or directory"},
      {"not a network file", {"run", "obs.txt", "obs.txt", "keep.txt"},
       "synova: obs.txt: This is not an architectural file."},
      {"a network without inputs", {"run", "inputless.wts", "obs.txt", "keep.txt"},
       "synova: inputless.wts: This network has no inputs to propagate."},
      {"no observations file", {"run", "net.wts", "none.txt", "keep.txt"},
       "synova: none.txt: cannot open the observations: No such file or directory"},
      {"results into a directory", {"run", "net.wts", "obs.txt", "."},
       "synova: .: cannot write the results: Is a directory"},
  };
  for (const error_case& c : cases) {
    SCOPED_TRACE(c.comment);
    const program_result result = run(c.args);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors, std::string(c.error) + "\n");
    EXPECT_EQ(dir_.read("keep.txt"), "precious");
  }
}

}  // namespace
}  // namespace synova::test
