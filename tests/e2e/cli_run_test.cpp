// `synova run` from end to end: the bytes of P's results in a file and on standard output,
// where the observations end, pieces without headers, and an interrupt that leaves no results.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "e2e/command_line_fixture.hpp"
#include "support/e2e.hpp"
#include "support/program_texts.hpp"

namespace synova::test {
namespace {

using namespace std::chrono_literals;

// Both signals must end the run alike. The results operand names res.txt, yet the directory must
// afterwards list just its four starting files, so neither partial results nor a helper file under
// another name may remain.
TEST_F(CommandLine, AnInterruptEndsARunAtOnceAndLeavesNoResults) {
  for (const int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    // The observations come from a pipe that stays open: the run waits for more.
    pipe_session s(dir_.path(), {}, {"run", "net.wts", "-", "res.txt"});
    ASSERT_TRUE(s.send("0 0\n0 1\n"));
    // Gives the program time to start and take in both observations; a signal sent at once could
    // arrive before the run had begun.
    std::this_thread::sleep_for(200ms);
    s.send_signal(signal_number);
    const program_result result = s.wait_exit();
    // The process has to die of the signal itself, unlike the interrupted training in
    // cli_streams_test.cpp, which exits with status 130.
    EXPECT_EQ(result.signal, signal_number);
    EXPECT_EQ(dir_.names(), (std::vector<std::string>{"endless.set", "net.wts", "xor.set", "xor.wts"}));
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
    // The header is the first line alone, so the expectation is corner_results from just after its
    // first newline.
    EXPECT_EQ(run({"run", "--no-header", "net.wts", "obs.txt"}).output,
              corner_results.substr(corner_results.find('\n') + 1));
  }
}

// The output of net.wts is the logistic function of the first input minus the second: 0 1 gives
// 1/(1+e) = 0.268941. Left-over numbers end with status 0 and a refused word with status 2, but
// either way the whole observations are answered and the input already read, here a 1, is echoed
// without an output.
TEST_F(CommandLine, RunWhereTheObservationsEnd) {
  static const struct {
    const char* comment;
    const char* observations;
    const char* results;
    int status;
    const char* error;
  } cases[] = {
      {"an empty observations file", "", "2 1\n", 0, ""},
      {"a partial last group", "0 1 1", "2 1\n0.000000 1.000000          0.268941 \n1.000000 ", 0,
       "synova: obs.txt: 1 number left over after 1 whole observation of 2 inputs; not propagated\n"},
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

// Five observations are cut into pieces of two, one, none and two. The empty piece must add no
// bytes, and the header is put back once by hand.
TEST_F(CommandLine, RunPiecesWithoutHeadersConcatenateIntoTheWhole) {
  const std::string whole = "0 0\n0 1\n1 0\n1 1\n0.5 0.25\n";
  const std::string pieces[] = {"0 0\n0 1\n", "1 0\n", "", "1 1\n0.5 0.25\n"};
  const std::string expected = run({"run", "net.wts"}, whole).output;
  std::string joined;
  for (const std::string& piece : pieces) joined += run({"run", "--no-header", "net.wts"}, piece).output;
  EXPECT_EQ("2 1\n" + joined, expected);
}

}  // namespace
}  // namespace synova::test
