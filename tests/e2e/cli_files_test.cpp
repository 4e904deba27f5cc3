// The command line's files under faults from end to end: outputs that name an input or each
// other, inputs that fail to read or never end an entry, outputs that cannot be written (with
// the system's reason), a log that fails once training has started, a log read while it is
// written, and signals while a temporary file exists.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e.hpp"
#include "support/open_files.hpp"
#include "support/program_texts.hpp"
#include "support/temp_dir.hpp"

namespace synova::test {
namespace {

using namespace std::chrono_literals;
using names = std::vector<std::string>;

// A small valid log for plot to read, and the earlier content that a refused or failed command
// must leave in run.csv.
const char* const good_log = "pass,max_error\n1,0.500000\n2,0.250000\n";

// Gives each test a directory of its own with valid inputs, and runs the program there, so the
// cases can use short relative names. Tests compare the directory before and after a run to see
// what the program touched.
class CommandLineFiles : public ::testing::Test {
 protected:
  CommandLineFiles() {
    dir_.write("xor.set", xor_set);
    dir_.write("xor.wts", xor_weights_file);
    dir_.write("endless.set", endless_set);
    dir_.write("xor.obs", "0 0\n0 1\n1 0\n1 1\n");
    dir_.write("run.csv", good_log);
  }
  // For runs that need no typing: the input is closed at once, and the program has 60 seconds to
  // end. Tests that must act while the program runs, or want a shorter limit, open a pipe_session
  // themselves.
  program_result run(const program_args& args, const resource_limits& limits = {}, const session_setup& setup = {}) {
    pipe_session s(dir_.path(), {}, args, limits, setup);
    s.close_input();
    return s.wait_exit(60s);
  }
  // The files of the directory and their bytes.
  std::vector<std::pair<std::string, std::string>> contents() const {
    std::vector<std::pair<std::string, std::string>> all;
    for (const std::string& name : dir_.names()) {
      // A link counts as the file it points to, so link.set is listed with the bytes of xor.set.
      // Directories and FIFOs are left out, as there are no bytes to compare.
      if (std::filesystem::is_regular_file(dir_.file(name))) all.emplace_back(name, dir_.read(name));
    }
    return all;
  }
  temp_dir dir_;
};

TEST_F(CommandLineFiles, AnOutputThatNamesAnInputOrAnotherOutputIsRefusedBeforeAnythingIsWritten) {
  // A copy of the network, because the run near the end overwrites it while xor.wts is still
  // needed by the run after that.
  dir_.write("a.wts", xor_weights_file);
  std::filesystem::create_symlink("xor.set", dir_.file("link.set"));
  struct clash_case {
    const char* comment;
    program_args args;
    const char* error;
  };
  // The pass limit keeps the two accepted runs at the end short; the clashing ones should not get
  // as far as training.
  const program_args train = {"train", "--tolerance", "0.1", "--max-passes", "10"};
  auto training = [&train](const program_args& more) {
    program_args args = train;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  // The pairs are told apart by the file they lead to, not by spelling: ./new.csv clashes with
  // new.csv although neither exists yet, and link.set clashes with the set behind it. The message
  // repeats the name as it was typed.
  const clash_case cases[] = {
      {"the log over the training set", training({"--net", "xor.wts", "--set", "xor.set", "--log", "xor.set"}),
       "--log and --set name the same file, xor.set"},
      {"the weights over the training set", training({"--net", "xor.wts", "--set", "xor.set", "--save", "xor.set"}),
       "--save and --set name the same file, xor.set"},
      {"the log over the network file", training({"--net", "a.wts", "--set", "xor.set", "--log", "a.wts"}),
       "--log and --net name the same file, a.wts"},
      {"the weights and the log in one file", training({"--net", "xor.wts", "--set", "xor.set", "--save", "run.csv",
                                                         "--log", "run.csv"}),
       "--log and --save name the same file, run.csv"},
      {"one new file by two names", training({"--net", "xor.wts", "--set", "xor.set", "--save", "new.csv", "--log",
                                               "./new.csv"}),
       "--log and --save name the same file, ./new.csv"},
      {"a link to the training set", training({"--net", "xor.wts", "--set", "xor.set", "--save", "link.set"}),
       "--save and --set name the same file, link.set"},
      {"the picture over its log", {"plot", "run.csv", "-o", "run.csv"}, "--output and LOG name the same file, run.csv"},
      {"the results over the network", {"run", "xor.wts", "xor.obs", "xor.wts"},
       "RESULTS and NET name the same file, xor.wts"},
      {"the results over the observations", {"run", "xor.wts", "xor.obs", "./xor.obs"},
       "RESULTS and OBS name the same file, ./xor.obs"},
      {"the picture over its network", {"draw", "a.wts", "-o", "a.wts"}, "--output and NET name the same file, a.wts"},
      {"the regions over their set", {"draw", "--regions", "xor.wts", "--set", "xor.set", "-o", "link.set"},
       "--output and --set name the same file, link.set"},
  };
  // Taken once, as no refusal may change anything. It includes run.csv, whose old log would be
  // lost if an output were opened before the names were compared.
  const auto before = contents();
  for (const clash_case& c : cases) {
    SCOPED_TRACE(c.comment);
    const program_result result = run(c.args);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors, "synova: " + std::string(c.error) + "\n");
    EXPECT_EQ(contents(), before);
  }
  // The weights may go back into the file they came from, and a device may be named twice.
  EXPECT_EQ(run(training({"--net", "a.wts", "--set", "xor.set", "--save", "a.wts"})).exit_status, 1);
  // The file must hold new weights now. Together with status 1, where a refusal gives 2, this
  // shows that the run was let through and saved.
  EXPECT_NE(dir_.read("a.wts"), xor_weights_file);
  // Both outputs name one device, yet the command is accepted: neither output can overwrite the
  // other there.
  EXPECT_EQ(run(training({"--net", "xor.wts", "--set", "xor.set", "--save", "/dev/null", "--log", "/dev/null"}))
                .exit_status,
            1);
}

TEST_F(CommandLineFiles, AReadErrorInTheObservationsReplacesNoResultsFile) {
  dir_.write("old.res", "old results");
  std::filesystem::create_directory(dir_.file("adir"));
  // A directory can be opened for reading, but read() on it fails with EISDIR. This gives an input
  // that exists and is open and still fails at the first read, which a missing file would not.
  const int directory = ::open(dir_.file("adir").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  session_setup setup;
  setup.input = given_stream(directory);
  const auto before = contents();
  // The "-" takes the observations from standard input, which setup has tied to the directory.
  const program_result result = run({"run", "xor.wts", "-", "old.res"}, {}, setup);
  ::close(directory);
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.errors, "synova: standard input: could not read the observations: Is a directory\n");
  // old.res must keep its old bytes, and no half-written results may lie beside it.
  EXPECT_EQ(contents(), before);
}

// /dev/zero, or a file of zeros as a crash or a preallocation leaves one: the first entry is
// no number, and is judged at once, in little memory.
TEST_F(CommandLineFiles, AnInputOfZeroBytesIsRefusedAtOnce) {
  {
    const int zeros = ::open(dir_.file("zeros.csv").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(zeros, 0);
    // Extends the empty file to 1 GiB without writing data; the extended part reads as zero bytes,
    // so the test costs little time.
    ASSERT_EQ(::ftruncate(zeros, off_t{1} << 30), 0);
    ::close(zeros);
  }
  resource_limits limits;
  // The limit equals the size of the file, so a program that took the whole input into memory
  // could not succeed. AddressSanitizer reserves far more address space than this for itself, so
  // such builds run without the limit.
  if (!address_sanitizer_build) limits.address_space = 1u << 30;
  // The message shows zero bytes as question marks and cuts the entry short, so an endless entry
  // still gives a short line.
  const std::string unreadable_entry = "\"????????????????????????...\" is not a number";
  struct zero_case {
    const char* comment;
    program_args args;
    const char* output;
    std::string error;
  };
  // For run, the opening line of the results is already out when the first entry is judged, hence
  // "2 1" on the output and the remark that the results end there. The training and plotting cases
  // print nothing.
  const zero_case cases[] = {
      {"observations from /dev/zero", {"run", "xor.wts", "/dev/zero"}, "2 1\n",
       "synova: /dev/zero: line 1: " + unreadable_entry + "; the results end before it\n"},
      {"observations from a file of zeros", {"run", "xor.wts", "zeros.csv"}, "2 1\n",
       "synova: zeros.csv: line 1: " + unreadable_entry + "; the results end before it\n"},
      {"a training set of zeros", {"train", "--net", "xor.wts", "--set", "zeros.csv", "--tolerance", "1"}, "",
       "synova: zeros.csv: line 1: " + unreadable_entry + "\n"},
      {"a log from /dev/zero", {"plot", "/dev/zero", "-o", "z.svg"}, "",
       "synova: /dev/zero:1: not a log: the first line must be a log's header\n"},
      {"a log of zeros", {"plot", "zeros.csv", "-o", "z.svg"}, "",
       "synova: zeros.csv:1: not a log: the first line must be a log's header\n"},
  };
  for (const zero_case& c : cases) {
    SCOPED_TRACE(c.comment);
    pipe_session s(dir_.path(), {}, c.args, limits);
    s.close_input();
    // Three seconds instead of the usual 60: the point is that the answer comes at once, and
    // /dev/zero would go on for ever.
    const program_result result = s.wait_exit(3s);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.errors, c.error);
    // The refused logs must not leave a picture behind; for the other cases this holds trivially.
    EXPECT_FALSE(dir_.exists("z.svg"));
  }
}

TEST_F(CommandLineFiles, AnOutputThatCannotBeWrittenIsReportedWithTheReason) {
  std::filesystem::create_directory(dir_.file("adir"));
  // Earlier weights that must survive. The two failing logs name this file as their --save, so a
  // log that cannot be written must also keep the save from replacing it.
  dir_.write("old.wts", "old weights");
  const program_args train = {"train", "--net", "xor.wts", "--set", "xor.set", "--tolerance", "0.1"};
  auto training = [&train](const program_args& more) {
    program_args args = train;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  struct unwritable_case {
    const char* comment;
    program_args args;
    const char* error;
  };
  // The wording tells when it failed: "cannot write" for an output refused at the start, "could
  // not write" for one that failed while its content was written. /dev/full opens normally and
  // fails each write with ENOSPC. The log on it still counts as refused at the start, since its
  // header is written before training.
  const unwritable_case cases[] = {
      {"weights into a directory", training({"--save", "adir"}),
       "adir: cannot write the weights file: Is a directory"},
      {"weights into a missing directory", training({"--save", "none/x.wts"}),
       "none/x.wts: cannot write the weights file: No such file or directory"},
      {"a log into a directory", training({"--log", "adir", "--save", "old.wts"}),
       "adir: cannot write the log: Is a directory"},
      {"a log that fails at once", training({"--log", "/dev/full", "--save", "old.wts"}),
       "/dev/full: cannot write the log: No space left on device"},
      {"weights that fail to be written", training({"--save", "/dev/full"}),
       "/dev/full: could not write the weights file: No space left on device"},
      {"results into a missing directory", {"run", "xor.wts", "xor.obs", "none/x.res"},
       "none/x.res: cannot write the results: No such file or directory"},
      {"results that fail to be written", {"run", "xor.wts", "xor.obs", "/dev/full"},
       "/dev/full: could not write the results: No space left on device"},
      {"a picture into a directory", {"plot", "run.csv", "-o", "adir"},
       "adir: cannot write the picture: Is a directory"},
      {"a picture that fails to be written", {"plot", "run.csv", "-o", "/dev/full"},
       "/dev/full: could not write the picture: No space left on device"},
      {"a diagram into a directory", {"draw", "xor.wts", "-o", "adir"}, "adir: cannot write the picture: Is a directory"},
      {"a diagram that fails to be written", {"draw", "xor.wts", "-o", "/dev/full"},
       "/dev/full: could not write the picture: No space left on device"},
      {"a replay page that fails to be written", training({"--replay", "/dev/full"}),
       "/dev/full: could not write the replay page: No space left on device"},
  };
  for (const unwritable_case& c : cases) {
    SCOPED_TRACE(c.comment);
    // One directory serves the whole table, so whatever a case left behind would show up in the
    // checks of that case.
    const program_result result = run(c.args);
    EXPECT_EQ(result.exit_status, 2);
    // A failure at the end follows the outcome of the training run.
    EXPECT_EQ(result.errors.substr(0, result.errors.find('\n') + 1), "synova: " + std::string(c.error) + "\n");
    EXPECT_EQ(dir_.read("old.wts"), "old weights");
    // The full list of names: a leftover temporary file, a partial picture or a newly made
    // directory "none" would each break it.
    EXPECT_EQ(dir_.names(), (names{"adir", "endless.set", "old.wts", "run.csv", "xor.obs", "xor.set", "xor.wts"}));
  }
}

// The log fails once training has started (beyond the file-size limit here, as when a disk
// fills): the run goes on and ends as it would, its outcome line and its weights whole, and
// the status tells that the log is not.
TEST_F(CommandLineFiles, ALogThatFailsAfterTrainingStartedGivesTheOutcomeAndStatusFour) {
  resource_limits limits;
  // The limit holds for each file by itself. The small weights file fits, while the log does not:
  // at one line a pass, with four columns and at least 8 bytes a line, 3000 passes need 24,000
  // bytes or more. Crossing the limit raises SIGXFSZ, which ends a process by default, so the
  // program must outlive that signal to see the write fail with "File too large".
  limits.file_size = 4096;
  const program_result limited =
      run({"train", "--net", "xor.wts", "--set", "endless.set", "--tolerance", "0", "--max-passes", "3000", "--log",
           "run.csv", "--save", "out.wts"},
          limits);
  // The same training without a log and without a limit, as the yardstick: same start, same
  // passes, so output and weights must agree byte for byte.
  const program_result whole = run({"train", "--net", "xor.wts", "--set", "endless.set", "--tolerance", "0",
                                    "--max-passes", "3000", "--save", "whole.wts"});
  // Distinct from the 2 of an output refused at the start: here the training is complete and the
  // weights are saved.
  EXPECT_EQ(limited.exit_status, 4);
  EXPECT_EQ(limited.output, whole.output);
  // Guards the comparison above against two outputs that are equal but wrong, such as two empty
  // ones. The 30 characters end inside the word "passes".
  EXPECT_EQ(limited.output.substr(0, 30), "not converged after 3000 passe");
  EXPECT_EQ(limited.errors, "synova: run.csv: the log could not be written whole: File too large\n");
  EXPECT_EQ(dir_.read("out.wts"), dir_.read("whole.wts"));
  // What the log holds is whole lines.
  const std::string log = dir_.read("run.csv");
  EXPECT_EQ(log.substr(0, 26), "pass,max_error,mse,within\n");
  // The limit of 4096 bytes need not fall on the end of a line, and a write may be taken in part.
  // The log must end with a newline all the same.
  EXPECT_EQ(log.back(), '\n');
}

TEST_F(CommandLineFiles, TheDialoguesLogSaysOnceAtTheEndThatItWasNotWrittenWhole) {
  resource_limits limits;
  limits.file_size = 4096;
  // Without a subcommand the program runs its dialogue, here with a log for the training done in
  // it.
  pipe_session s(dir_.path(), {}, {"--log", "run.csv"}, limits);
  ASSERT_TRUE(s.expect("\n(Q)uit\n"));
  // T goes to training and R reads the network file named next. The empty line keeps the learning
  // rate, 0 sets the tolerance, and the set with its 4 pairs follows. With tolerance 0 the run
  // does not end by itself while the log grows.
  ASSERT_TRUE(s.send("TRxor.wts\n\n0\nendless.set\n4\n"));
  // The closing line of the training menu; from here on keys go to the running training.
  ASSERT_TRUE(s.expect("\n\n*******************************************"));
  // Time for the log to outgrow its 4096 bytes. The test relies on this wait being long enough.
  s.collect_for(300ms);
  // Goes back to the main menu, not out of the program. The report must wait until the program
  // ends, and the exact comparison below would catch a second one.
  ASSERT_TRUE(s.send("A"));
  ASSERT_TRUE(s.expect("\n(Q)uit\n"));
  ASSERT_TRUE(s.send("Q"));
  const program_result result = s.wait_exit();
  // The dialogue keeps its own status after Q; the 4 that train gives for an incomplete log does
  // not apply here.
  EXPECT_EQ(result.exit_status, 255);
  EXPECT_EQ(result.errors, "synova: run.csv: the log could not be written whole: File too large\n");
}

// A log is read while it is written (the guide invites plotting a running one): it holds its
// header at once and grows by whole lines. A file's size grows page by page while a write is
// copied in, so a reader may catch a line that straddles a page boundary part written; it must be
// whole a moment later. And `plot` of the running log draws it every time.
TEST_F(CommandLineFiles, ARunningLogHoldsItsHeaderAtOnceAndGrowsByWholeLines) {
  // Tolerance 0 and no pass limit, so the run is still writing during all the checks below, until
  // the signal ends it.
  pipe_session s(dir_.path(), {},
                 {"train", "--net", "xor.wts", "--set", "endless.set", "--tolerance", "0", "--log", "live.csv"});
  const auto start = std::chrono::steady_clock::now();
  // Counts the reads that found text. Were there none, the checks inside the loop would not have
  // run at all, and the test would pass without having seen a log.
  int seen = 0;
  while (std::chrono::steady_clock::now() - start < 700ms) {
    // The program may not have created the file yet. An empty file is passed over in the same way,
    // as no header can be checked in it.
    std::string text = dir_.exists("live.csv") ? dir_.read("live.csv") : std::string();
    if (!text.empty()) {
      ++seen;
      ASSERT_EQ(text.substr(0, 26), "pass,max_error,mse,within\n");
      // Keeps the cut piece for the failure message before text is read anew: for a text ending in
      // "7,0.4" after a newline this is "7,0.4".
      const std::string torn = text.back() == '\n' ? std::string() : text.substr(text.rfind('\n') + 1);
      // Rereads for up to 2 seconds until the text ends with a newline. The log grows meanwhile,
      // so the newline found may belong to a later line, which proves the caught one complete as
      // well.
      for (const auto caught = std::chrono::steady_clock::now();
           text.back() != '\n' && std::chrono::steady_clock::now() - caught < 2s;)
        text = dir_.read("live.csv");
      ASSERT_EQ(text.back(), '\n') << "a line left torn: " << torn;
    }
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_GT(seen, 0) << "no header within 0.7 s";
  for (int i = 0; i < 5; ++i) {
    // Runs while train still appends, so each plot may meet a different length of log and must
    // cope with it.
    const program_result plot = run_command({"plot", "live.csv", "-o", "live.svg"}, dir_.path());
    ASSERT_EQ(plot.exit_status, 0) << plot.errors;
  }
  s.send_signal(SIGINT);
  // 130 is 128 plus the number of SIGINT, 2: the program handles the interrupt and exits with a
  // status, unlike the SIGTERM cases in the next test, which end by the signal.
  EXPECT_EQ(s.wait_exit().exit_status, 130);
}

// Without unnamed temporary files (NFS, CIFS, vfat; here, no /proc to link one in through), a
// save's temporary file has a name from its start: a signal then must not leave it behind, at
// any moment of any subcommand.
TEST_F(CommandLineFiles, ASignalLeavesNoNamedTemporaryFile) {
  dir_.write("out.wts", "old weights");
  // Opening a FIFO for writing blocks until someone opens it for reading. The program therefore
  // stops at its log, with the temporary for the save already made, and stays in that state long
  // enough to be hit by the signal.
  ASSERT_EQ(::mkfifo(dir_.file("nobody.fifo").c_str(), 0644), 0);
  session_setup setup;
  setup.without_proc = true;
  {
    SCOPED_TRACE("train, its log a FIFO that nobody reads");
    pipe_session s(dir_.path(), {},
                   {"train", "--net", "xor.wts", "--set", "xor.set", "--tolerance", "0.1", "--save", "out.wts",
                    "--log", "nobody.fifo"},
                   {}, setup);
    bool claimed = false;
    // Looks about once a millisecond, up to 2000 times, and gives up early if the program has
    // ended.
    for (int wait = 0; wait < 2000 && !claimed && !s.ended(); ++wait) {
      // A prefix test: rfind from position 0 can match at the start of the name and nowhere else.
      // A match such as ".out.wts." plus a suffix is the temporary of out.wts.
      for (const std::string& name : dir_.names()) claimed = claimed || name.rfind(".out.wts.", 0) == 0;
      if (!claimed) std::this_thread::sleep_for(1ms);
    }
    // Waits for the result only when the program has already ended; otherwise this would block on
    // the FIFO. An early end with no_private_proc means the setup cannot hide /proc here, so the
    // test is skipped and not failed.
    const program_result early = s.ended() ? s.wait_exit() : program_result{};
    if (early.exit_status == no_private_proc) GTEST_SKIP() << "no mount namespace here: " << early.errors;
    ASSERT_TRUE(claimed) << "the save's temporary was never seen";
    s.send_signal(SIGTERM);
    // The process must end by the signal itself, not by an exit status, so that its parent sees
    // the true cause; the clean-up has to come before that.
    EXPECT_EQ(s.wait_exit().signal, SIGTERM);
    // The save was under way but not finished, so the old file must still stand under its name.
    EXPECT_EQ(dir_.read("out.wts"), "old weights");
  }
  {
    SCOPED_TRACE("plot, while it saves a picture of 12 MB");
    // A log of 2999 passes; the first line after the header is "1,0.100001".
    dir_.write("mid.csv", [] {
      std::string log = "pass,max_error\n";
      for (int pass = 1; pass < 3000; ++pass) log += std::to_string(pass) + ",0." + std::to_string(100000 + pass) + "\n";
      return log;
    }());
    // Names the same log 2000 times, which makes the picture large enough for its save to be
    // caught in progress.
    program_args args = {"plot", "-o", "many.svg"};
    for (int i = 0; i < 2000; ++i) args.push_back("mid.csv");
    bool caught = false;
    // The save may fall between two looks or end before the signal, so up to five fresh runs are
    // tried.
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
      pipe_session s(dir_.path(), {}, args, {}, setup);
      for (int wait = 0; wait < 40000 && !caught && !s.ended(); ++wait) {
        // Asks from outside whether the process is writing in the directory. The shorter pause of
        // 250 microseconds raises the chance of hitting the save.
        caught = writing_in(s.pid(), dir_.path());
        if (!caught) std::this_thread::sleep_for(250us);
      }
      // The program ended or the looks ran out before a save was seen; this attempt proves
      // nothing, so the next one starts.
      if (!caught) continue;
      s.send_signal(SIGTERM);
      const program_result result = s.wait_exit(30s);
      EXPECT_EQ(result.signal, SIGTERM);
    }
    ASSERT_TRUE(caught) << "the save was never seen in progress";
  }
  // Covers both parts at once. The temporary files have names that start with a dot, as
  // ".out.wts." above, while none of the test's own files do.
  for (const std::string& name : dir_.names()) {
    EXPECT_NE(name.front(), '.') << "a temporary file left: " << name;
  }
}

}  // namespace
}  // namespace synova::test
