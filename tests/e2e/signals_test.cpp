// Signals and broken pipes against the built program: every signal whose default action ends
// it leaves the terminal as found and no file behind; Ctrl-Z leaves the terminal as found while
// the program is stopped, and fg gives it the program's mode again at once; a reader of its
// output that goes away ends it as the end of its input does.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "support/dialogue_scripts.hpp"
#include "support/e2e.hpp"
#include "support/job_session.hpp"
#include "support/program_texts.hpp"
#include "support/temp_dir.hpp"

namespace synova::test {
namespace {

using namespace std::chrono_literals;
using names = std::vector<std::string>;

const std::string main_menu = "\n(Q)uit\n";
const std::string refusal = "\nOnly T,P,Q are allowed.  Try again.";
const names fixtures = {"endless.set", "net.wts"};

struct signal_case {
  const char* name;
  int number;
  bool sanitizer_handles;  // a sanitizer build catches it with a handler of its own
};

// The signals whose default action ends the program, beyond SIGINT, SIGTERM and SIGHUP.
const signal_case ending_signals[] = {
    {"SIGQUIT", SIGQUIT, false},  // Ctrl-\ (a core dump)
    {"SIGUSR1", SIGUSR1, false},
    {"SIGUSR2", SIGUSR2, false},
    {"SIGALRM", SIGALRM, false},
    {"SIGVTALRM", SIGVTALRM, false},
    {"SIGPROF", SIGPROF, false},
    {"SIGXCPU", SIGXCPU, false},
    {"SIGIO", SIGIO, false},
    {"SIGPWR", SIGPWR, false},
    {"SIGSYS", SIGSYS, false},
    {"SIGTRAP", SIGTRAP, false},
    {"SIGABRT", SIGABRT, false},
    {"SIGSTKFLT", SIGSTKFLT, false},
    {"SIGILL", SIGILL, false},
    {"SIGBUS", SIGBUS, true},
    {"SIGFPE", SIGFPE, true},
    {"SIGSEGV", SIGSEGV, true},
    {"SIGRTMIN", SIGRTMIN, false},
    {"SIGRTMAX", SIGRTMAX, false},
};

class Signals : public ::testing::Test {
 protected:
  Signals() {
    dir_.write("net.wts", difference_net);
    dir_.write("endless.set", endless_set);
  }

  // From the main menu into a training run that goes on until a key, on a terminal.
  static void start_endless_training(program_session& s) { test::start_endless_training(s, "net.wts", true); }

  temp_dir dir_;
};

TEST_F(Signals, EveryEndingSignalOnATerminalRestoresItAndLeavesNoFile) {
  for (const signal_case& row : ending_signals) {
    SCOPED_TRACE(row.name);
    // The sanitizers' own handlers report and end the program their way: theirs are left alone.
    if (row.sanitizer_handles && address_sanitizer_build) continue;
    pty_session s(dir_.path());
    start_endless_training(s);
    s.collect_for(20ms);
    s.send_signal(row.number);
    const program_result result = s.wait_exit();
    EXPECT_EQ(result.signal, row.number);
    EXPECT_TRUE(same_terminal_settings(s.settings_before(), s.settings_now()));
    EXPECT_EQ(dir_.names(), fixtures);
  }
}

// Ctrl-\ (SIGQUIT) and a user's signal while a large network is saved over an older file: the
// older file stays whole and nothing else is left.
TEST_F(Signals, ASignalDuringASaveLeavesTheOldFileAndNothingElse) {
  for (const int number : {SIGQUIT, SIGUSR1}) {
    SCOPED_TRACE(number == SIGQUIT ? "SIGQUIT" : "SIGUSR1");
    dir_.write("big.wts", difference_net);
    pipe_session s(dir_.path());
    ASSERT_TRUE(s.expect(main_menu));
    // A million weights: a file of 12 MB, long enough in the writing to be caught at it.
    ASSERT_NO_FATAL_FAILURE(save_new_network(s, 1000, "big.wts", 30000ms));
    ASSERT_TRUE(save_seen_in_progress(s, dir_.path())) << "the save was never seen in progress";
    s.send_signal(number);
    EXPECT_EQ(s.wait_exit(30000ms).signal, number);
    EXPECT_EQ(dir_.names(), (names{"big.wts", "endless.set", "net.wts"}));
    const std::string saved = dir_.read("big.wts");
    if (saved != difference_net) {
      EXPECT_GT(saved.size(), 12000000u) << "a part of the new file";
    }
  }
}

// Ctrl-Z at the main menu, then fg: while stopped the terminal is as found; once resumed after
// the shell has put its line mode back, the program sets its key mode again, and the next key
// works at once, unechoed, without Enter.
TEST_F(Signals, CtrlZThenFgGivesTheTerminalBackAndKeysWorkAtOnce) {
  for (const bool training : {false, true}) {
    SCOPED_TRACE(training ? "while training" : "at the main menu");
    job_session s(dir_.path());
    if (training) {
      start_endless_training(s);
    } else {
      ASSERT_TRUE(s.expect(on_terminal(main_menu)));
    }
    ASSERT_TRUE(s.send("\x1a"));
    ASSERT_TRUE(s.wait_stopped());
    EXPECT_TRUE(same_terminal_settings(s.settings_before(), s.settings_now()));
    s.resume();
    ASSERT_TRUE(s.wait_key_mode());
    const std::size_t resumed_at = s.transcript().size();
    if (training) {
      ASSERT_TRUE(s.send("x"));
      ASSERT_TRUE(s.expect("\r\nLastCycleMAXERR="));
      ASSERT_TRUE(s.expect("\r\nContinue?"));
      ASSERT_TRUE(s.send("n"));
      ASSERT_TRUE(s.expect("Option?"));
      ASSERT_TRUE(s.send("a"));
    } else {
      ASSERT_TRUE(s.send("x"));
      ASSERT_TRUE(s.expect(on_terminal(refusal + "\n\n(T)rain")));
    }
    ASSERT_TRUE(s.expect(on_terminal(main_menu)));
    ASSERT_TRUE(s.send("Q"));
    const program_result result = s.wait_exit();
    EXPECT_EQ(result.exit_status, 255);
    // No text of the program has an "x": one shown is the key, echoed.
    const std::string after = s.transcript().substr(resumed_at);
    EXPECT_EQ(after.find('x'), std::string::npos) << "a key was echoed: " << printable(after);
    EXPECT_TRUE(same_terminal_settings(s.settings_before(), s.settings_now()));
  }
}

// The program's output on a pipe whose reader goes away, as `synova | head -c 100` leaves it:
// the next write fails and the program ends as at the end of its input, with 255.
TEST_F(Signals, AReaderOfTheOutputThatGoesAwayEndsTheProgramAsTheEndOfInput) {
  pipe_session s(dir_.path());
  ASSERT_TRUE(s.expect(main_menu));
  s.close_output();
  ASSERT_TRUE(s.send("x"));
  const program_result result = s.wait_exit();
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 255);
  EXPECT_EQ(dir_.names(), fixtures);
}

// Keys from a terminal, output into a pipe whose reader goes away: the terminal's settings
// come back as found.
class terminal_keys_piped_output : public program_session {
 public:
  explicit terminal_keys_piped_output(const std::filesystem::path& cwd) {
    pipes_ = false;
    int master = -1;
    if (::openpty(&master, &terminal_, nullptr, nullptr, nullptr) != 0 || ::pipe2(output_, O_CLOEXEC) != 0)
      throw std::runtime_error("no pseudo-terminal");
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(terminal_, F_SETFD, FD_CLOEXEC);
    ::tcgetattr(terminal_, &before_);
    launch(cwd, {}, connect, this);
    ::close(output_[1]);
    for (const int fd : {master, output_[0]}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    input_fd_ = errors_fd_ = master;
    output_fd_ = output_[0];
  }
  ~terminal_keys_piped_output() override {
    // The base closes the master once, as its input.
    errors_fd_ = -1;
    ::close(terminal_);
  }
  void close_output() {
    ::close(output_fd_);
    output_fd_ = -1;
  }
  const termios& settings_before() const { return before_; }
  termios settings_now() const {
    termios now{};
    ::tcgetattr(terminal_, &now);
    return now;
  }

 private:
  static void connect(void* data) {
    const auto* self = static_cast<const terminal_keys_piped_output*>(data);
    if (::login_tty(self->terminal_) != 0 || ::dup2(self->output_[1], STDOUT_FILENO) < 0) _exit(127);
  }
  int terminal_ = -1;
  int output_[2] = {-1, -1};
  termios before_{};
};

TEST_F(Signals, AReaderOfTheOutputThatGoesAwayLeavesTheTerminalAsFound) {
  terminal_keys_piped_output s(dir_.path());
  ASSERT_TRUE(s.expect(main_menu));
  s.close_output();
  ASSERT_TRUE(s.send("x"));
  const program_result result = s.wait_exit();
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 255);
  EXPECT_TRUE(same_terminal_settings(s.settings_before(), s.settings_now()));
}

}  // namespace
}  // namespace synova::test
