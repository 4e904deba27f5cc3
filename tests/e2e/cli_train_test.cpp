// `synova train` from end to end: the dialogue's weights and pass counts for the same start, the
// pass limit, the training log, progress on a pipe and on a terminal, and the signals that stop
// training or end it.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/command_line_fixture.hpp"
#include "support/e2e.hpp"
#include "support/network_text.hpp"
#include "support/program_texts.hpp"

namespace synova::test {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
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
    {"counts and seed with plus signs, as every integer option takes them", "M3\n2\n3\n1\n1\n1\n0.1\nxor.set\n4\n",
     {"--layers", "+2,+3,+1", "--seed", "+1", "--rate", "1", "--tolerance", "0.1", "--set", "xor.set"}},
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

    // The exact file holds the network the dialogue saved to six decimals; --save-format
    // six-decimals writes the dialogue's very bytes.
    for (const char* form : {"exact", "six-decimals"}) {
      SCOPED_TRACE(form);
      program_args args = {"train", "--save", "cli.wts", "--save-format", form};
      args.insert(args.end(), start.options.begin(), start.options.end());
      const program_result result = run(args);
      EXPECT_EQ(result.exit_status, 0) << result.errors;
      EXPECT_EQ(result.errors, "");
      EXPECT_EQ(result.output.substr(0, 13 + count.size() + 8), "converged in " + count + " passes,");
      if (form == std::string("exact"))
        EXPECT_EQ(at_six_decimals(dir_.file("cli.wts")), dir_.read("dialogue.wts"));
      else
        EXPECT_EQ(dir_.read("cli.wts"), dir_.read("dialogue.wts"));
    }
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
  EXPECT_EQ(saved.substr(0, 5), "@1 3\n");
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
    EXPECT_EQ(dir_.read("out.wts").substr(0, 5), "@1 3\n");
    EXPECT_EQ(run({"run", "out.wts"}, "0 0\n").exit_status, 0);
    EXPECT_EQ(dir_.names(), (std::vector<std::string>{"endless.set", "net.wts", "out.wts", "xor.set", "xor.wts"}));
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

}  // namespace
}  // namespace synova::test
