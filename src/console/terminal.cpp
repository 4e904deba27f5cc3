// Terminal modes through termios. Mode changes take effect at once (TCSANOW) and never flush:
// keys typed ahead are kept. The signal handlers do only what is async-signal-safe.
#include "console/terminal.hpp"

#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace synova {

namespace {

int set_settings(int fd, const termios& settings) {
  int result;
  do {
    result = tcsetattr(fd, TCSANOW, &settings);
  } while (result != 0 && errno == EINTR);
  return result;
}

// Read only by the signal handlers, written before they are installed.
const terminal* signal_terminal = nullptr;
signal_cleanup signal_cleanup_work = nullptr;

// Every signal whose default action ends the process, SIGPIPE apart; the real-time ones are
// added where they are used.
constexpr int ending_signals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGUSR1,   SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,
    SIGXCPU, SIGXFSZ, SIGSYS,  SIGTRAP, SIGSTKFLT, SIGABRT, SIGILL,  SIGBUS,    SIGFPE,  SIGSEGV,
};

template <typename Each>
void for_each_ending_signal(Each&& each) {
  for (const int signal_number : ending_signals) each(signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) each(signal_number);
}

extern "C" void clean_up_and_reraise(int signal_number) {
  if (signal_cleanup_work != nullptr) signal_cleanup_work();
  if (signal_terminal != nullptr) signal_terminal->put_back_found();
  // The handler was installed with SA_RESETHAND, so the default action is back; the signal
  // stays blocked until the handler returns and then ends the program with its own status.
  raise(signal_number);
}

extern "C" void stop_with_settings_as_found(int) {
  const int saved_errno = errno;
  signal_terminal->put_back_found();
  // The stop itself is SIGTSTP's default action, unblocked for the moment. A process group
  // that no shell can resume ignores it, and the program goes on at once.
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction ours {};
  sigaction(SIGTSTP, &stop, &ours);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, SIGTSTP);
  sigset_t before;
  sigprocmask(SIG_UNBLOCK, &just_this, &before);
  raise(SIGTSTP);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  sigaction(SIGTSTP, &ours, nullptr);
  signal_terminal->put_back_mode();
  errno = saved_errno;
}

// Resumed after any stop (SIGSTOP included), the shell having put its own settings back.
extern "C" void set_mode_again(int) {
  const int saved_errno = errno;
  signal_terminal->put_back_mode();
  errno = saved_errno;
}

// Installs the handler where the signal has its default action.
void install(int signal_number, void (*handler)(int), const sigset_t& blocked, int flags) {
  struct sigaction previous {};
  if (sigaction(signal_number, nullptr, &previous) != 0) return;
  if ((previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL) return;
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = blocked;
  action.sa_flags = flags;
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

terminal::terminal(int fd) : fd_(fd) {
  found_ = tcgetattr(fd, &found_settings_) == 0;
  if (!found_) return;

  line_settings_ = found_settings_;
  // Lines are edited by the terminal and end at Enter,
  line_settings_.c_lflag |= ICANON;
  // and what is typed is shown,
  line_settings_.c_lflag |= ECHO;
  // and Enter ends a line even on a terminal found in raw mode, which sends CR for it.
  line_settings_.c_iflag |= ICRNL;

  key_settings_ = line_settings_;
  // A key is delivered as soon as it is typed, without waiting for Enter,
  key_settings_.c_lflag &= static_cast<tcflag_t>(~ICANON);
  // and is not shown. ISIG stays, so Ctrl-C still interrupts (and the handler restores).
  key_settings_.c_lflag &= static_cast<tcflag_t>(~ECHO);
  // A read returns once one byte is there, with no timer.
  key_settings_.c_cc[VMIN] = 1;
  key_settings_.c_cc[VTIME] = 0;
}

void terminal::apply(mode wanted, const termios& settings) {
  if (!found_ || mode_ == wanted) return;
  const std::sig_atomic_t before = mode_;
  mode_ = wanted;
  if (set_settings(fd_, settings) != 0) mode_ = before;
}

void terminal::use_keys() { apply(keys, key_settings_); }

void terminal::use_lines() { apply(lines, line_settings_); }

void terminal::restore() { apply(as_found, found_settings_); }

// Setting a terminal from its background would stop the program (SIGTTOU); the terminal is
// then the shell's, as it set it. A terminal that is not the program's own has no foreground.
bool terminal::in_background() const {
  const pid_t foreground = tcgetpgrp(fd_);
  return foreground > 0 && foreground != getpgrp();
}

void terminal::put_back_found() const {
  if (found_ && !in_background()) tcsetattr(fd_, TCSANOW, &found_settings_);
}

void terminal::put_back_mode() const {
  if (!found_ || in_background()) return;
  const std::sig_atomic_t now = mode_;
  if (now == keys) tcsetattr(fd_, TCSANOW, &key_settings_);
  if (now == lines) tcsetattr(fd_, TCSANOW, &line_settings_);
}

void end_cleanly_on_signals(const terminal& term, signal_cleanup cleanup) {
  signal_cleanup_work = cleanup;
  if (term.is_terminal()) signal_terminal = &term;
  // One ending handler at a time: a second signal waits until the first has ended the program.
  sigset_t ending;
  sigemptyset(&ending);
  for_each_ending_signal([&ending](int signal_number) { sigaddset(&ending, signal_number); });
  for_each_ending_signal([&ending](int signal_number) {
    install(signal_number, clean_up_and_reraise, ending, static_cast<int>(SA_RESETHAND));
  });
  if (!term.is_terminal()) return;
  sigset_t none;
  sigemptyset(&none);
  install(SIGTSTP, stop_with_settings_as_found, none, SA_RESTART);
  install(SIGCONT, set_mode_again, none, SA_RESTART);
}

}  // namespace synova
