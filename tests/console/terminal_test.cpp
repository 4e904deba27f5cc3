// Terminal modes on a pseudo-terminal of the test's own: what key mode and line mode change,
// that the settings as found come back, also when a signal ends or stops the program, and that
// the mode comes back when it resumes.
#include "console/terminal.hpp"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <optional>

#include "files/safe_save.hpp"
#include "console/console.hpp"
#include "support/e2e.hpp"
#include "support/temp_dir.hpp"

namespace synova::test {
namespace {

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0); }
  void TearDown() override {
    close(slave_);
    close(master_);
  }

  termios now() const {
    termios settings{};
    EXPECT_EQ(tcgetattr(slave_, &settings), 0);
    return settings;
  }

  int master_ = -1;
  int slave_ = -1;
};


TEST_F(TerminalTest, KeyModeDeliversEachKeyUnechoedAndKeepsSignals) {
  const termios found = now();
  terminal term(slave_);
  ASSERT_TRUE(term.is_terminal());
  term.use_keys();
  const termios keys = now();
  EXPECT_EQ(keys.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_NE(keys.c_lflag & ISIG, 0u);
  EXPECT_EQ(keys.c_cc[VMIN], 1);
  EXPECT_EQ(keys.c_cc[VTIME], 0);
  // Nothing else is touched: output processing and the other local flags stay as found.
  EXPECT_EQ(keys.c_oflag, found.c_oflag);
  EXPECT_EQ(keys.c_lflag | ICANON | ECHO, found.c_lflag | ICANON | ECHO);
}

TEST_F(TerminalTest, LineModeOnACookedTerminalIsTheSettingsAsFound) {
  const termios found = now();
  terminal term(slave_);
  term.use_keys();
  term.use_lines();
  EXPECT_TRUE(same_terminal_settings(found, now()));
}

TEST_F(TerminalTest, RestoreGivesTheSettingsAsFound) {
  const termios found = now();
  terminal term(slave_);
  term.use_keys();
  term.restore();
  EXPECT_TRUE(same_terminal_settings(found, now()));
  // The mode is set again after a restore, not taken as still in force.
  term.use_keys();
  EXPECT_EQ(now().c_lflag & ICANON, 0u);
}

TEST_F(TerminalTest, LineModeWorksOnATerminalFoundRaw) {
  termios raw = now();
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(slave_, TCSANOW, &raw), 0);
  terminal term(slave_);
  term.use_lines();
  const termios lines = now();
  EXPECT_EQ(lines.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
  // Enter sends CR on a raw terminal; it must still end the line.
  EXPECT_NE(lines.c_iflag & ICRNL, 0u);
  term.restore();
  EXPECT_TRUE(same_terminal_settings(raw, now()));
}

TEST(TerminalOnAPipe, IsNoTerminalAndChangesNothing) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  terminal term(ends[0]);
  EXPECT_FALSE(term.is_terminal());
  term.use_keys();
  term.use_lines();
  term.restore();
  close(ends[0]);
  close(ends[1]);
}

struct signal_case {
  int number;
  const char* name;
};

// Every signal whose default action ends the program.
const signal_case ending_signals[] = {
    {SIGINT, "SIGINT"},        // Ctrl-C
    {SIGTERM, "SIGTERM"},      // kill
    {SIGHUP, "SIGHUP"},        // the terminal went away
    {SIGQUIT, "SIGQUIT"},      // Ctrl-\ (a core dump)
    {SIGUSR1, "SIGUSR1"},      // the user's own
    {SIGUSR2, "SIGUSR2"},
    {SIGALRM, "SIGALRM"},      // timers
    {SIGVTALRM, "SIGVTALRM"},
    {SIGPROF, "SIGPROF"},
    {SIGXCPU, "SIGXCPU"},      // the processor-time limit
    {SIGXFSZ, "SIGXFSZ"},      // the file-size limit, sent from outside
    {SIGIO, "SIGIO"},
    {SIGPWR, "SIGPWR"},
    {SIGSYS, "SIGSYS"},
    {SIGTRAP, "SIGTRAP"},
    {SIGSTKFLT, "SIGSTKFLT"},
    {SIGABRT, "SIGABRT"},      // abort(), a failed assertion
    {SIGILL, "SIGILL"},        // faults of the program itself
    {SIGBUS, "SIGBUS"},
    {SIGFPE, "SIGFPE"},
    {SIGSEGV, "SIGSEGV"},
    {SIGRTMIN, "SIGRTMIN"},    // real-time signals
    {SIGRTMAX, "SIGRTMAX"},
};

// The child's status when the signal had a handler of someone else's at start (a sanitizer's
// for the program's own faults), which is then left alone: the row is passed over.
constexpr int handled_elsewhere = 77;

// In the child: no core file from the signals that make one.
void no_core_files() {
  const rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
}

void exit_if_handled_elsewhere(int signal_number) {
  struct sigaction current {};
  sigaction(signal_number, nullptr, &current);
  if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) _exit(handled_elsewhere);
}

// Waits for the child. Nothing when it passed the row over; else whether the signal ended it.
std::optional<::testing::AssertionResult> ending_of(pid_t child, int signal_number) {
  int status = 0;
  if (waitpid(child, &status, 0) != child) return ::testing::AssertionFailure() << "waitpid failed";
  if (WIFEXITED(status) && WEXITSTATUS(status) == handled_elsewhere) return std::nullopt;
  if (!WIFSIGNALED(status)) return ::testing::AssertionFailure() << "status " << status << ", no signal";
  if (WTERMSIG(status) != signal_number)
    return ::testing::AssertionFailure() << "ended by signal " << WTERMSIG(status) << ", not " << signal_number;
  return ::testing::AssertionSuccess();
}

TEST_F(TerminalTest, SignalsRestoreTheSettingsAndStillEndTheProgram) {
  const termios found = now();
  for (const signal_case& row : ending_signals) {
    SCOPED_TRACE(row.name);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      no_core_files();
      exit_if_handled_elsewhere(row.number);
      terminal term(slave_);
      end_cleanly_on_signals(term, nullptr);
      term.use_keys();
      raise(row.number);
      _exit(0);
    }
    const auto died = ending_of(child, row.number);
    if (!died) continue;
    EXPECT_TRUE(*died);
    EXPECT_TRUE(same_terminal_settings(found, now()));
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &found), 0);
  }
}

// Waits until the child has stopped.
::testing::AssertionResult stopped(pid_t child) {
  int status = 0;
  if (waitpid(child, &status, WUNTRACED) != child) return ::testing::AssertionFailure() << "waitpid failed";
  if (!WIFSTOPPED(status)) return ::testing::AssertionFailure() << "status " << status << ", not stopped";
  return ::testing::AssertionSuccess();
}

// Ctrl-Z, then fg: while the program is stopped the terminal has its settings as found; the
// shell puts its own (line) settings back, resumes the program, and the program sets its mode
// again. A SIGSTOP cannot be caught, but the resumption is the same.
TEST_F(TerminalTest, AStopGivesTheSettingsAsFoundAndTheResumptionTheModeAgain) {
  const termios found = now();
  for (const int stop : {SIGTSTP, SIGSTOP}) {
    SCOPED_TRACE(stop == SIGTSTP ? "SIGTSTP" : "SIGSTOP");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A process group of its own with a parent outside it: one a shell could resume, which
      // the stop of SIGTSTP's default action needs.
      setpgid(0, 0);
      terminal term(slave_);
      end_cleanly_on_signals(term, nullptr);
      term.use_keys();
      (void)!write(ready[1], "k", 1);
      raise(stop);
      _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    ASSERT_TRUE(stopped(child));
    if (stop == SIGTSTP) {
      EXPECT_TRUE(same_terminal_settings(found, now()));
    }
    // What the shell does before it resumes the job.
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &found), 0);
    ASSERT_EQ(kill(child, SIGCONT), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    const termios resumed = now();
    EXPECT_EQ(resumed.c_lflag & (ICANON | ECHO), 0u) << "key mode was not set again";
    EXPECT_EQ(resumed.c_cc[VMIN], 1);
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &found), 0);
  }
}

TEST_F(TerminalTest, ASignalIgnoredAtStartStaysIgnored) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGHUP, SIG_IGN);
    terminal term(slave_);
    end_cleanly_on_signals(term, nullptr);
    term.use_keys();
    raise(SIGHUP);
    _exit(term.is_terminal() ? 7 : 8);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

// Where the handler's cleanup reports that it ran: a pipe the child writes one byte to.
int cleanup_report_fd = -1;
void report_cleanup() { (void)!write(cleanup_report_fd, "c", 1); }

TEST(SignalsWithoutATerminal, RunTheCleanupAndStillEndTheProgram) {
  for (const signal_case& row : ending_signals) {
    SCOPED_TRACE(row.name);
    int report[2];
    int input[2];
    ASSERT_EQ(pipe(report), 0);
    ASSERT_EQ(pipe(input), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      no_core_files();
      exit_if_handled_elsewhere(row.number);
      close(report[0]);
      cleanup_report_fd = report[1];
      terminal term(input[0]);
      end_cleanly_on_signals(term, report_cleanup);
      raise(row.number);
      _exit(0);
    }
    close(report[1]);
    close(input[0]);
    close(input[1]);
    if (const auto died = ending_of(child, row.number)) {
      EXPECT_TRUE(*died);
      char byte = 0;
      EXPECT_EQ(read(report[0], &byte, 1), 1) << "the cleanup did not run";
    }
    close(report[0]);
  }
}

// The real console's setup, on a pipe: a signal during a save removes the save's new file and
// leaves the file it was to replace as it was. The new file has a name here, as on a file
// system without unnamed files: an unnamed one would vanish with the program anyway.
TEST(SignalsWithoutATerminal, ASignalDuringASaveLeavesNoTemporaryFile) {
  temp_dir dir;
  dir.write("kept.wts", "old\n");
  for (const signal_case& row : ending_signals) {
    SCOPED_TRACE(row.name);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      no_core_files();
      exit_if_handled_elsewhere(row.number);
      int input[2];
      if (pipe(input) != 0 || dup2(input[0], STDIN_FILENO) < 0) _exit(2);
      start_console();
      inject_save_fault(save_fault::unnamed);
      safe_save file;
      if (!file.open(dir.file("kept.wts").string())) _exit(3);
      file.write("new\n");
      if (dir.names().size() != 2) _exit(4);
      raise(row.number);
      _exit(0);
    }
    const auto died = ending_of(child, row.number);
    if (!died) continue;
    EXPECT_TRUE(*died);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"kept.wts"});
    EXPECT_EQ(dir.read("kept.wts"), "old\n");
  }
}

}  // namespace
}  // namespace synova::test
