// The command line from end to end with the built program: statuses and streams of every kind
// of call, training with the dialogue's bits and pass counts, the training log, interrupts, and
// propagation with the bytes of P.
#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e.hpp"
#include "support/program_texts.hpp"
#include "support/temp_dir.hpp"

namespace synova::test {
namespace {

using namespace std::chrono_literals;


std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class CommandLine : public ::testing::Test {
 protected:
  CommandLine() {
    dir_.write("xor.set", xor_set);
    dir_.write("xor.wts", xor_weights_file);
    dir_.write("endless.set", endless_set);
    dir_.write("net.wts", difference_net);
  }
  program_result run(const program_args& args, std::string_view input = {}) {
    return run_command(args, dir_.path(), input, 60s);
  }
  // Training of XOR on the endless set, saving to `save`, ended by a signal sent after `after`.
  program_result training_ended_by(int signal_number, const char* save, std::chrono::milliseconds after) {
    pipe_session s(dir_.path(), {},
                   {"train", "--net", "xor.wts", "--tolerance", "0", "--set", "endless.set", "--save", save});
    std::this_thread::sleep_for(after);
    s.send_signal(signal_number);
    return s.wait_exit();
  }
  temp_dir dir_;
};

TEST_F(CommandLine, HelpVersionAndUsageErrors) {
  struct call_case {
    const char* comment;
    program_args args;
    int status;
    const char* output_starts;  // standard output begins with it ("" : it is empty)
    const char* error;          // the first line of standard error ("" : it is empty)
  };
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
      {"run without a network", {"run"}, 2, "", "synova: run needs a network file"},
      {"run with four operands", {"run", "a", "b", "c", "d"}, 2, "", "synova: unexpected operand 'd'"},
  };
  for (const call_case& c : cases) {
    SCOPED_TRACE(c.comment);
    const program_result result = run(c.args);
    EXPECT_EQ(result.exit_status, c.status);
    EXPECT_EQ(result.output.substr(0, std::string_view(c.output_starts).size()), c.output_starts);
    if (*c.output_starts == '\0') {
      EXPECT_EQ(result.output, "");
    }
    if (*c.error == '\0') {
      EXPECT_EQ(result.errors, "");
    } else {
      // Usage errors give the hint too; nothing is written in the directory.
      EXPECT_EQ(result.errors, std::string(c.error) + "\n" + usage_hint);
    }
    EXPECT_EQ(dir_.names(), (std::vector<std::string>{"endless.set", "net.wts", "xor.set", "xor.wts"}));
  }
}

TEST_F(CommandLine, TheUsageNamesEverySubcommandAndOption) {
  const program_result result = run({"--help"});
  for (const char* word : {"train", "run", "--set", "--layers", "--seed", "--net", "--rate", "--tolerance", "--pairs",
                           "--save", "--max-passes", "--progress", "--log", "--no-header", "Exit status"})
    EXPECT_NE(result.output.find(word), std::string::npos) << word;
}

// The dialogue's answers for a training start, and the same start as options.
struct training_start {
  const char* comment;
  std::string answers;  // after T, up to the count of pairs
  program_args options;
};

const training_start starts[] = {
    {"the guide's XOR session", "M3\n2\n3\n1\n1\n1\n0.1\nxor.set\n4\n",
     {"--layers", "2,3,1", "--seed", "1", "--rate", "1", "--tolerance", "0.1", "--set", "xor.set", "--pairs", "4"}},
    {"a deeper net, the default seed, every pair", "M4\n2\n4\n3\n1\n\n0.5\n0.2\nxor.set\n4\n",
     {"--layers", "2,4,3,1", "--rate", "0.5", "--tolerance", "0.2", "--set", "xor.set"}},
    {"no hidden layer, a negative tolerance", "M2\n2\n1\n-3\n2\n-0.55\nxor.set\n4\n",
     {"--layers", "2,1", "--seed", "-3", "--rate", "2", "--tolerance", "-0.55", "--set", "xor.set"}},
    {"a network file, its own rate", "Rxor.wts\n\n0.1\nxor.set\n4\n",
     {"--net", "xor.wts", "--tolerance", "0.1", "--set", "xor.set"}},
    {"a network file, another rate, three pairs", "Rxor.wts\n2.5\n0.05\nxor.set\n3\n",
     {"--net", "xor.wts", "--rate", "2.5", "--tolerance", "0.05", "--set", "xor.set", "--pairs", "3"}},
};

TEST_F(CommandLine, TrainingGivesTheDialoguesWeightsAndPassCount) {
  for (const training_start& start : starts) {
    SCOPED_TRACE(start.comment);
    pipe_session dialogue(dir_.path());
    ASSERT_TRUE(dialogue.expect("\n(Q)uit\n"));
    ASSERT_TRUE(dialogue.send("T" + start.answers));
    ASSERT_TRUE(dialogue.expect("***** Training Completed in ", 60s));
    ASSERT_TRUE(dialogue.expect(" cycles *****"));
    const std::string count(dialogue.transcript().substr(
        dialogue.transcript().rfind("Completed in ") + 13,
        dialogue.transcript().rfind(" cycles") - dialogue.transcript().rfind("Completed in ") - 13));
    ASSERT_TRUE(dialogue.expect(save_prompt));
    ASSERT_TRUE(dialogue.send("dialogue.wts\n"));
    ASSERT_TRUE(dialogue.expect("Continue training?"));
    ASSERT_TRUE(dialogue.send("nQ"));
    EXPECT_EQ(dialogue.wait_exit().exit_status, 255);

    program_args args = {"train", "--save", "cli.wts"};
    args.insert(args.end(), start.options.begin(), start.options.end());
    const program_result result = run(args);
    EXPECT_EQ(result.exit_status, 0) << result.errors;
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.output.substr(0, 13 + count.size() + 8), "converged in " + count + " passes,");
    EXPECT_EQ(dir_.read("cli.wts"), dir_.read("dialogue.wts"));
  }
}

TEST_F(CommandLine, APassLimitStopsWithStatusOneAndStillSaves) {
  const program_result result =
      run({"train", "--net", "xor.wts", "--tolerance", "0", "--set", "endless.set", "--max-passes", "50", "--save",
           "out.wts"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.output.substr(0, 33), "not converged after 50 passes, ma");
  // Fifty more passes from the saved weights move them on: the file is a network that trains.
  const std::string saved = dir_.read("out.wts");
  EXPECT_EQ(saved.substr(0, 10), "@1.000000 ");
  EXPECT_NE(saved, dir_.read("xor.wts"));
  EXPECT_EQ(run({"train", "--net", "out.wts", "--tolerance", "0", "--set", "endless.set", "--max-passes", "1"})
                .exit_status,
            1);
}

TEST_F(CommandLine, TheLogHasTheFirstAndLastPassAndStaysSmall) {
  const program_result result = run({"train", "--net", "xor.wts", "--tolerance", "0", "--set", "endless.set",
                                     "--max-passes", "300000", "--log", "run.csv"});
  ASSERT_EQ(result.exit_status, 1);
  const std::vector<std::string> lines = lines_of(dir_.read("run.csv"));
  ASSERT_GT(lines.size(), 1000u);
  EXPECT_LT(lines.size(), 3500u);
  EXPECT_EQ(lines[0], "pass,max_error,mse,within");
  EXPECT_EQ(lines[1].substr(0, 2), "1,");
  EXPECT_EQ(lines[1000].substr(0, 5), "1000,");
  // The last line is the last pass, with the error the outcome line gives.
  const std::string last_error = result.output.substr(result.output.rfind(' ') + 1);
  EXPECT_EQ(lines.back().substr(0, 7 + last_error.size()), "300000," + last_error.substr(0, last_error.size() - 1) + ",");
  long previous = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const long pass = std::stol(lines[i]);
    ASSERT_GT(pass, previous) << lines[i];
    // No gap wider than a fraction of the pass number: a log axis shows a continuous curve.
    ASSERT_LE(pass - previous, previous / 100 + 1) << lines[i];
    previous = pass;
  }
}

TEST_F(CommandLine, ProgressGoesToStandardErrorOnly) {
  const program_result quiet = run({"train", "--net", "xor.wts", "--tolerance", "0.1", "--set", "xor.set"});
  EXPECT_EQ(quiet.errors, "");
  const program_result shown =
      run({"train", "--net", "xor.wts", "--tolerance", "0.1", "--set", "xor.set", "--progress"});
  EXPECT_EQ(shown.output, quiet.output);
  // The last report is the last pass.
  const std::string passes = quiet.output.substr(13, quiet.output.find(" passes") - 13);
  EXPECT_EQ(shown.errors.substr(0, 5 + passes.size() + 13), "pass " + passes + "  max error 0");
}

TEST_F(CommandLine, OnATerminalProgressRewritesItsLine) {
  pty_session s(dir_.path(), {}, {"train", "--net", "xor.wts", "--tolerance", "0.1", "--set", "xor.set", "--progress"});
  const program_result result = s.wait_exit();
  EXPECT_EQ(result.exit_status, 0);
  // The last report goes back to the start of its line and erases what a longer one left.
  const std::string& shown = result.output;
  const std::size_t last = shown.rfind("\rpass ");
  ASSERT_NE(last, std::string::npos) << printable(shown);
  const std::size_t end = shown.find("passes/s\x1b[K\r\n", last);
  EXPECT_NE(end, std::string::npos) << printable(shown);
  EXPECT_EQ(shown.substr(end + 13, 13), "converged in ") << printable(shown);
}

TEST_F(CommandLine, AnInterruptStopsSavesAndExits130) {
  for (const int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    const program_result result = training_ended_by(signal_number, "out.wts", 300ms);
    EXPECT_EQ(result.exit_status, 130);
    EXPECT_EQ(result.output.substr(0, 18), "interrupted after ");
    EXPECT_EQ(dir_.read("out.wts").substr(0, 10), "@1.000000 ");
    EXPECT_EQ(run({"run", "out.wts"}, "0 0\n").exit_status, 0);
    EXPECT_EQ(dir_.names(), (std::vector<std::string>{"endless.set", "net.wts", "out.wts", "xor.set", "xor.wts"}));
  }
}

TEST_F(CommandLine, AnInterruptEndsARunAtOnceAndLeavesNoResults) {
  for (const int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    // The observations come from a pipe that stays open: the run waits for more.
    pipe_session s(dir_.path(), {}, {"run", "net.wts", "-", "res.txt"});
    ASSERT_TRUE(s.send("0 0\n0 1\n"));
    std::this_thread::sleep_for(200ms);
    s.send_signal(signal_number);
    const program_result result = s.wait_exit();
    EXPECT_EQ(result.signal, signal_number);
    EXPECT_EQ(dir_.names(), (std::vector<std::string>{"endless.set", "net.wts", "xor.set", "xor.wts"}));
  }
}

TEST_F(CommandLine, OtherEndingSignalsEndTrainingByTheSignalAndLeaveTheTargetWhole) {
  dir_.write("keep.wts", "precious");
  for (const int signal_number : {SIGHUP, SIGQUIT, SIGUSR1, SIGALRM}) {
    SCOPED_TRACE(signal_number);
    const program_result result = training_ended_by(signal_number, "keep.wts", 200ms);
    EXPECT_EQ(result.signal, signal_number);
    EXPECT_EQ(dir_.read("keep.wts"), "precious");
    EXPECT_EQ(dir_.names(),
              (std::vector<std::string>{"endless.set", "keep.wts", "net.wts", "xor.set", "xor.wts"}));
  }
}

TEST_F(CommandLine, InputErrorsLeaveTheSaveTargetAsItWas) {
  dir_.write("keep.wts", "precious");
  dir_.write("short.set", "0 0 0\n0 1\n");
  dir_.write("words.set", "0 0 0\n0 1 1\n\n1 0 one\n");
  struct error_case {
    const char* comment;
    program_args args;
    const char* error;
  };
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
    program_args args = {"train", "--tolerance", "0.1", "--save", "keep.wts", "--log", "log.csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const program_result result = run(args);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors, std::string(c.error) + "\n");
    EXPECT_EQ(dir_.read("keep.wts"), "precious");
    EXPECT_FALSE(dir_.exists("log.csv"));
  }
  // A set with a word after the pairs asked for trains, as the dialogue reads no further.
  EXPECT_EQ(run({"train", "--net", "xor.wts", "--tolerance", "0.1", "--set", "words.set", "--pairs", "2"}).exit_status,
            0);
}

TEST_F(CommandLine, ANumericFaultGivesStatusThreeWithTheReportAndWritesNothing) {
  // A net input of -800 takes the exponential beyond its range.
  dir_.write("steep.wts", "@1 2\n2 1 \n\n 0 -800\n");
  dir_.write("one.set", "1 1\n");
  dir_.write("keep.txt", "precious");
  const std::string report =
      "synova: The argument being passed to the exponential function e(x) is too large."
      "\nThe argument passed is 800.000000\n\nInspect the training set for abnormally large values."
      "\nThese may cause the net input into the neuron to become too large."
      "\nIf this is the case, rescale the training set to smaller values\nand start over.\n";
  for (const program_args& args :
       {program_args{"train", "--net", "steep.wts", "--set", "one.set", "--tolerance", "0", "--save", "keep.txt"},
        program_args{"run", "steep.wts", "one.set", "keep.txt"}}) {
    SCOPED_TRACE(args.front());
    const program_result result = run(args);
    EXPECT_EQ(result.exit_status, 3);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors, report);
    EXPECT_EQ(dir_.read("keep.txt"), "precious");
    EXPECT_EQ(dir_.names().size(), 7u);
  }
}

TEST_F(CommandLine, RunWritesTheBytesOfPropagation) {
  for (const auto& layout : corner_layouts) {
    SCOPED_TRACE(layout.comment);
    dir_.write("obs.txt", layout.observations);
    const program_result to_file = run({"run", "net.wts", "obs.txt", "res.txt"});
    EXPECT_EQ(to_file.exit_status, 0) << to_file.errors;
    EXPECT_EQ(to_file.output, "");
    EXPECT_EQ(dir_.read("res.txt"), corner_results);
    const program_result piped = run({"run", "net.wts"}, layout.observations);
    EXPECT_EQ(piped.output, corner_results);
    EXPECT_EQ(run({"run", "net.wts", "-", "-"}, layout.observations).output, corner_results);
    EXPECT_EQ(run({"run", "--no-header", "net.wts", "obs.txt"}).output,
              corner_results.substr(corner_results.find('\n') + 1));
  }
}

TEST_F(CommandLine, RunWhereTheObservationsEnd) {
  static const struct {
    const char* comment;
    const char* observations;
    const char* results;
    int status;
    const char* error;
  } cases[] = {
      {"an empty observations file", "", "2 1\n", 0, ""},
      {"a partial last group", "0 1 1", "2 1\n0.000000 1.000000          0.268941 \n1.000000 ", 0, ""},
      {"a non-numeric entry after three observations", "0 0\n0 1\n1 0\n1 oops 1 1\n",
       "2 1\n0.000000 0.000000          0.500000 \n0.000000 1.000000          0.268941 \n"
       "1.000000 0.000000          0.731059 \n1.000000 ",
       2, "synova: obs.txt: line 4: \"oops\" is not a number; the results end before it\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    dir_.write("obs.txt", c.observations);
    const program_result result = run({"run", "net.wts", "obs.txt", "res.txt"});
    EXPECT_EQ(result.exit_status, c.status);
    EXPECT_EQ(result.errors, c.error);
    EXPECT_EQ(dir_.read("res.txt"), c.results);
  }
}

TEST_F(CommandLine, RunPiecesWithoutHeadersConcatenateIntoTheWhole) {
  const std::string whole = "0 0\n0 1\n1 0\n1 1\n0.5 0.25\n";
  const std::string pieces[] = {"0 0\n0 1\n", "1 0\n", "", "1 1\n0.5 0.25\n"};
  const std::string expected = run({"run", "net.wts"}, whole).output;
  std::string joined;
  for (const std::string& piece : pieces) joined += run({"run", "--no-header", "net.wts"}, piece).output;
  EXPECT_EQ("2 1\n" + joined, expected);
}

TEST_F(CommandLine, RunErrorsWriteNothing) {
  dir_.write("keep.txt", "precious");
  dir_.write("obs.txt", "0 0\n");
  dir_.write("inputless.wts", "@0.5 2\n1 1 \n\n   0.5 \n");
  struct error_case {
    const char* comment;
    program_args args;
    const char* error;
  };
  static const error_case cases[] = {
      {"no network file", {"run", "none.wts", "obs.txt", "keep.txt"},
       "synova: none.wts: cannot open the network file: No such file or directory"},
      {"not a network file", {"run", "obs.txt", "obs.txt", "keep.txt"},
       "synova: obs.txt: This is not an architectural file."},
      {"a network without inputs", {"run", "inputless.wts", "obs.txt", "keep.txt"},
       "synova: inputless.wts: This network has no inputs to propagate."},
      {"no observations file", {"run", "net.wts", "none.txt", "keep.txt"},
       "synova: none.txt: cannot open the observations: No such file or directory"},
      {"results into a directory", {"run", "net.wts", "obs.txt", "."}, "synova: .: cannot write the results"},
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
