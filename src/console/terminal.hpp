// The terminal behind the keyboard: its settings as found, a key mode (each key arrives at
// once, unechoed), a line mode (canonical, echoed), and the way back to the settings as found,
// also when a signal ends or stops the program, and to the mode in force when it resumes.
#pragma once

#include <termios.h>
#include <csignal>

namespace synova {

class terminal {
 public:
  // Takes the settings of fd as they are now; is_terminal() is false when fd is no terminal,
  // and then every other call does nothing.
  explicit terminal(int fd);

  bool is_terminal() const { return found_; }
  int fd() const { return fd_; }
  const termios& settings_found() const { return found_settings_; }

  void use_keys();
  void use_lines();
  // The settings as found; the next use_keys or use_lines sets its mode again.
  void restore();

  // For signal handlers (async-signal-safe; the mode stays recorded as it is): the settings as
  // found, for a program that stops or ends; the settings of the mode in force, for one that
  // resumes. Both do nothing while the program is in the background of its terminal.
  void put_back_found() const;
  void put_back_mode() const;

 private:
  enum mode : std::sig_atomic_t { as_found, keys, lines };
  void apply(mode wanted, const termios& settings);
  bool in_background() const;

  int fd_;
  bool found_ = false;
  termios found_settings_{};
  termios key_settings_{};
  termios line_settings_{};
  // Recorded before each change, so that a handler that sets it again never sets an old one.
  volatile std::sig_atomic_t mode_ = as_found;
};

// Work a signal handler may do before the program dies: async-signal-safe calls only.
using signal_cleanup = void (*)();

// From now on every signal whose default action ends the program (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, SIGUSR1, SIGALRM...) runs cleanup (when not null), puts the terminal's settings back
// as found (when term is a terminal), then ends the program as it would have without a
// handler. On a terminal, SIGTSTP (Ctrl-Z) puts the settings back as found before the program
// stops, and SIGCONT sets the mode in force again. A signal ignored at start, or handled by a
// handler already there (a sanitizer's), stays so. SIGPIPE is left to the caller.
void end_cleanly_on_signals(const terminal& term, signal_cleanup cleanup);

}  // namespace synova
