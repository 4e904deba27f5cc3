// Terminal modes on a pseudo-terminal of the test's own: what key mode and line mode change,
// and that the settings as found come back, also when a signal ends the program.
#include "front/terminal.hpp"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "files/safe_save.hpp"
#include "front/console.hpp"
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


// Waits for the child and tells whether it was ended by the signal.
::testing::AssertionResult died_of(pid_t child, int signal_number) {
  int status = 0;
  if (waitpid(child, &status, 0) != child) return ::testing::AssertionFailure() << "waitpid failed";
  if (!WIFSIGNALED(status)) return ::testing::AssertionFailure() << "status " << status << ", no signal";
  if (WTERMSIG(status) != signal_number)
    return ::testing::AssertionFailure() << "ended by signal " << WTERMSIG(status) << ", not " << signal_number;
  return ::testing::AssertionSuccess();
}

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

const signal_case restoring_signals[] = {
    {SIGINT, "SIGINT"},    // Ctrl-C
    {SIGTERM, "SIGTERM"},  // kill
    {SIGHUP, "SIGHUP"},    // the terminal went away
};

TEST_F(TerminalTest, SignalsRestoreTheSettingsAndStillEndTheProgram) {
  const termios found = now();
  for (const signal_case& row : restoring_signals) {
    SCOPED_TRACE(row.name);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      terminal term(slave_);
      end_cleanly_on_signals(term, nullptr);
      term.use_keys();
      raise(row.number);
      _exit(0);
    }
    ASSERT_TRUE(died_of(child, row.number));
    EXPECT_TRUE(same_terminal_settings(found, now()));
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
  for (const signal_case& row : restoring_signals) {
    SCOPED_TRACE(row.name);
    int report[2];
    int input[2];
    ASSERT_EQ(pipe(report), 0);
    ASSERT_EQ(pipe(input), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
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
    ASSERT_TRUE(died_of(child, row.number));
    char byte = 0;
    EXPECT_EQ(read(report[0], &byte, 1), 1) << "the cleanup did not run";
    close(report[0]);
  }
}

// The real console's setup, on a pipe: a signal during a save removes the save's new file and
// leaves the file it was to replace as it was.
TEST(SignalsWithoutATerminal, ASignalDuringASaveLeavesNoTemporaryFile) {
  temp_dir dir;
  dir.write("kept.wts", "old\n");
  for (const signal_case& row : restoring_signals) {
    SCOPED_TRACE(row.name);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int input[2];
      if (pipe(input) != 0 || dup2(input[0], STDIN_FILENO) < 0) _exit(2);
      start_console();
      safe_save file;
      if (!file.open(dir.file("kept.wts").string())) _exit(3);
      file.write("new\n");
      raise(row.number);
      _exit(0);
    }
    ASSERT_TRUE(died_of(child, row.number));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"kept.wts"});
    EXPECT_EQ(dir.read("kept.wts"), "old\n");
  }
}

}  // namespace
}  // namespace synova::test
