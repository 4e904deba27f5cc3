// The command line's standard streams from end to end: closed at the start, a standard error
// nobody reads, standard output that fails or is named "-" by an output option, and
// observations that come as a coprocess sends them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e.hpp"
#include "support/program_texts.hpp"
#include "support/temp_dir.hpp"

namespace synova::test {
namespace {

using namespace std::chrono_literals;
using names = std::vector<std::string>;

class CommandLineStreams : public ::testing::Test {
 protected:
  CommandLineStreams() {
    dir_.write("xor.set", xor_set);
    dir_.write("xor.wts", xor_weights_file);
    dir_.write("endless.set", endless_set);
    dir_.write("net.wts", difference_net);
  }
  program_result run(const program_args& args, const session_setup& setup = {}, std::string_view input = {}) {
    pipe_session s(dir_.path(), {}, args, {}, setup);
    if (setup.input.what == stream_choice::kind::pipe) {
      s.send(input);
      s.close_input();
    }
    return s.wait_exit(60s);
  }
  temp_dir dir_;
};

// The training of the XOR weights to tolerance 0.1, with more options.
program_args xor_training(const program_args& more) {
  program_args args = {"train", "--net", "xor.wts", "--set", "xor.set", "--tolerance", "0.1"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// A descriptor closed at the start is no place for the program's files: the first file it opens
// would take it, and what goes to that stream would go into the file.
TEST_F(CommandLineStreams, AStreamClosedAtTheStartTakesNoFileOfTheProgram) {
  ASSERT_EQ(run(xor_training({"--save", "open.wts", "--log", "open.csv"})).exit_status, 0);
  struct closed_case {
    const char* comment;
    program_args args;
    session_setup setup;
    const char* written;   // the file written, to be as with every stream open
    const char* expected;  // that file's bytes then
  };
  session_setup no_errors;
  no_errors.errors = closed_stream();
  const closed_case cases[] = {
      {"standard error closed: the progress lines", xor_training({"--progress", "--save", "w.wts"}), no_errors,
       "w.wts", "open.wts"},
      {"standard error closed: the progress lines beside a log", xor_training({"--progress", "--log", "l.csv"}),
       no_errors, "l.csv", "open.csv"},
  };
  for (const closed_case& c : cases) {
    SCOPED_TRACE(c.comment);
    const program_result result = run(c.args, c.setup);
    EXPECT_EQ(result.exit_status, 0) << result.errors;
    EXPECT_EQ(dir_.read(c.written), dir_.read(c.expected));
  }
  // The dialogue's screen with standard output closed: not into its log.
  session_setup no_output;
  no_output.output = closed_stream();
  std::filesystem::remove(dir_.file("l.csv"));
  const program_result dialogue = run({"--log", "l.csv"}, no_output, "Q");
  EXPECT_EQ(dialogue.exit_status, 255);
  EXPECT_EQ(dir_.read("l.csv"), "");
}

// A pipe that is full at once: the reader of standard error reads nothing, as a stopped pager or
// a supervisor that reads lazily.
class full_pipe {
 public:
  full_pipe() {
    if (::pipe2(ends_, O_CLOEXEC | O_NONBLOCK) != 0) ADD_FAILURE() << "pipe2";
    const std::string block(4096, 'x');
    while (::write(ends_[1], block.data(), block.size()) > 0) {
    }
    // The program's end blocks, as a pipe does.
    ::fcntl(ends_[1], F_SETFL, ::fcntl(ends_[1], F_GETFL) & ~O_NONBLOCK);
  }
  ~full_pipe() {
    ::close(ends_[0]);
    ::close(ends_[1]);
  }
  full_pipe(const full_pipe&) = delete;
  full_pipe& operator=(const full_pipe&) = delete;
  int write_end() const { return ends_[1]; }

 private:
  int ends_[2] = {-1, -1};
};

TEST_F(CommandLineStreams, ProgressIntoAFullPipeNeitherBlocksTrainingNorTheInterrupt) {
  const full_pipe errors;
  session_setup setup;
  setup.errors = given_stream(errors.write_end());
  pipe_session s(dir_.path(), {},
                 {"train", "--net", "xor.wts", "--set", "endless.set", "--tolerance", "0", "--progress", "--save",
                  "out.wts"},
                 {}, setup);
  // A report is due once a second: the second one has found the pipe full.
  std::this_thread::sleep_for(2200ms);
  s.send_signal(SIGINT);
  const program_result result = s.wait_exit(5s);
  EXPECT_EQ(result.exit_status, 130);
  EXPECT_EQ(result.output.substr(0, 18), "interrupted after ");
  EXPECT_EQ(dir_.read("out.wts").substr(0, 5), "@1 3\n");
}

TEST_F(CommandLineStreams, ADashIsStandardOutputForEveryOutputOption) {
  ASSERT_EQ(run(xor_training({"--save", "named.wts", "--log", "named.csv"})).exit_status, 0);
  const program_result named = run(xor_training({}));
  const std::string outcome = named.output;
  ASSERT_EQ(outcome.substr(0, 13), "converged in ");

  // Standard output then carries the file, and the outcome line goes to standard error.
  const program_result weights = run(xor_training({"--save", "-"}));
  EXPECT_EQ(weights.exit_status, 0);
  EXPECT_EQ(weights.output, dir_.read("named.wts"));
  EXPECT_EQ(weights.errors, outcome);
  const program_result log = run(xor_training({"--log=-", "--save", "w.wts"}));
  EXPECT_EQ(log.exit_status, 0);
  EXPECT_EQ(log.output, dir_.read("named.csv"));
  EXPECT_EQ(log.errors, outcome);
  EXPECT_EQ(dir_.read("w.wts"), dir_.read("named.wts"));

  // Where standard output already carries something else, the dash is refused.
  const program_result both = run(xor_training({"--save", "-", "--log", "-"}));
  EXPECT_EQ(both.exit_status, 2);
  EXPECT_EQ(both.output, "");
  EXPECT_EQ(both.errors, "synova: --log and --save name the same file, standard output\n");
  const program_result dialogue = run({"--log", "-"}, {}, "Q");
  EXPECT_EQ(dialogue.exit_status, 2);
  EXPECT_EQ(dialogue.output, "");
  EXPECT_EQ(dialogue.errors,
            "synova: --log -: standard output shows the dialogue; name a file for the log\n" + usage_hint);
  EXPECT_EQ(dir_.names(), (names{"endless.set", "named.csv", "named.wts", "net.wts", "w.wts", "xor.set", "xor.wts"}));
}

TEST_F(CommandLineStreams, AFailedWriteOfStandardOutputIsStatusTwoForEverySubcommand) {
  dir_.write("obs.txt", "0 0\n0 1\n");
  dir_.write("run.csv", "pass,max_error\n1,0.5\n");
  dir_.write("net.scaling", "synova scaling 1\ninput \"a\" none 0 1\ninput \"b\" none 0 1\ntarget \"y\" numbers 0 1 0.1 0.9\n");
  dir_.write("rows.csv", "a,b,y\n0,1,1\n");
  dir_.write("one.set", "0 1 1\n");
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  session_setup setup;
  setup.output = given_stream(full);
  struct full_case {
    const char* comment;
    program_args args;
  };
  const full_case cases[] = {
      {"the outcome line of a training run", xor_training({"--save", "w.wts"})},
      {"results", {"run", "net.wts", "obs.txt"}},
      {"results of rows in the user's units", {"run", "--scaling", "net.scaling", "net.wts", "rows.csv"}},
      {"the figures of rows in the user's units", {"test", "--scaling", "net.scaling", "net.wts", "rows.csv"}},
      {"the figures of a set", {"test", "net.wts", "one.set"}},
      {"the report of the files prepared", {"prepare", "rows.csv", "-o", "p", "--target", "y"}},
      {"a picture", {"plot", "run.csv", "-o", "-"}},
      {"a diagram", {"draw", "net.wts", "-o", "-"}},
      {"the steps of a trace",
       {"trace", "--net", "xor.wts", "--set", "endless.set", "--tolerance", "0", "--pass", "1-1000", "--pair", "1-4"}},
      {"the help", {"--help"}},
      {"the version", {"--version"}},
  };
  for (const full_case& c : cases) {
    SCOPED_TRACE(c.comment);
    const program_result result = run(c.args, setup);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_NE(result.errors.find("synova: standard output: "), std::string::npos) << result.errors;
    EXPECT_NE(result.errors.find("No space left on device\n"), std::string::npos) << result.errors;
  }
  ::close(full);
}

// `synova run` as a coprocess: each result line comes as soon as its observation is complete,
// on a pipe and on a terminal, and the whole is the results of P.
TEST_F(CommandLineStreams, RunAnswersEachObservationAsItComes) {
  const std::string lines[] = {"0.000000 1.000000          0.268941 \n", "1.000000 0.000000          0.731059 \n"};
  {
    SCOPED_TRACE("a pipe");
    pipe_session s(dir_.path(), {}, {"run", "net.wts"});
    ASSERT_TRUE(s.send("0 1\n"));
    ASSERT_TRUE(s.expect("2 1\n" + lines[0], 3s));
    ASSERT_TRUE(s.send("1 0"));
    s.collect_for(100ms);
    EXPECT_EQ(s.unmatched(), "") << "the last input may go on";
    ASSERT_TRUE(s.send("\n0.5"));
    ASSERT_TRUE(s.expect(lines[1], 3s));
    s.close_input();
    const program_result result = s.wait_exit();
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.output, "2 1\n" + lines[0] + lines[1] + "0.500000 ");
  }
  {
    SCOPED_TRACE("a terminal");
    pty_session s(dir_.path(), {}, {"run", "--no-header", "net.wts"});
    ASSERT_TRUE(s.send("0 1\r"));
    ASSERT_TRUE(s.expect(on_terminal(lines[0]), 3s));
    ASSERT_TRUE(s.send("1 0\r"));
    ASSERT_TRUE(s.expect(on_terminal(lines[1]), 3s));
    ASSERT_TRUE(s.send("\x04"));
    EXPECT_EQ(s.wait_exit().exit_status, 0);
  }
}

}  // namespace
}  // namespace synova::test
