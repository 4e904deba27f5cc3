// The terminal behind the keyboard: its settings as found, a key mode (each key arrives at
// once, unechoed), a line mode (canonical, echoed), and the way back to the settings as found,
// also when a signal ends the program.
#pragma once

#include <termios.h>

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

 private:
  enum class mode { as_found, keys, lines };
  void apply(mode wanted, const termios& settings);

  int fd_;
  bool found_ = false;
  termios found_settings_{};
  termios key_settings_{};
  termios line_settings_{};
  mode mode_ = mode::as_found;
};

// Work a signal handler may do before the program dies: async-signal-safe calls only.
using signal_cleanup = void (*)();

// From now on SIGINT, SIGTERM and SIGHUP run cleanup (when not null), put the terminal's
// settings back as found (when term is a terminal), then end the program as they would have
// without a handler. A signal ignored at start stays ignored.
void end_cleanly_on_signals(const terminal& term, signal_cleanup cleanup);

}  // namespace synova
