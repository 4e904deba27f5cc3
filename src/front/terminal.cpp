// Terminal modes through termios. Mode changes take effect at once (TCSANOW) and never flush:
// keys typed ahead are kept. The signal handler does only what is async-signal-safe.
#include "front/terminal.hpp"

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

// Read only by the signal handler, written before it is installed.
volatile std::sig_atomic_t signal_terminal_fd = -1;
termios signal_terminal_settings{};
signal_cleanup signal_cleanup_work = nullptr;

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void clean_up_and_reraise(int signal_number) {
  if (signal_cleanup_work != nullptr) signal_cleanup_work();
  const int fd = signal_terminal_fd;
  if (fd >= 0) tcsetattr(fd, TCSANOW, &signal_terminal_settings);
  // The handler was installed with SA_RESETHAND, so the default action is back; the signal
  // stays blocked until the handler returns and then ends the program with its own status.
  raise(signal_number);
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
  if (set_settings(fd_, settings) == 0) mode_ = wanted;
}

void terminal::use_keys() { apply(mode::keys, key_settings_); }

void terminal::use_lines() { apply(mode::lines, line_settings_); }

void terminal::restore() { apply(mode::as_found, found_settings_); }

void end_cleanly_on_signals(const terminal& term, signal_cleanup cleanup) {
  signal_cleanup_work = cleanup;
  if (term.is_terminal()) {
    signal_terminal_settings = term.settings_found();
    signal_terminal_fd = term.fd();
  }
  for (const int signal_number : ending_signals) {
    struct sigaction previous {};
    sigaction(signal_number, nullptr, &previous);
    if (previous.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = clean_up_and_reraise;
    // One handler at a time: a second signal waits until the first has ended the program.
    sigemptyset(&action.sa_mask);
    for (const int blocked : ending_signals) sigaddset(&action.sa_mask, blocked);
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace synova
