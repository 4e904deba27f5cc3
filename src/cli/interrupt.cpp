// The command line's signal handlers; they do no more than async-signal-safe calls.
#include "cli/interrupt.hpp"

#include <unistd.h>

#include "cli/cli.hpp"
#include "console/terminal.hpp"
#include "files/safe_save.hpp"

namespace synova::cli {

volatile std::sig_atomic_t interrupts = 0;

namespace {

// Training has started: an interrupt from now on asks it to stop.
volatile std::sig_atomic_t stopping_asked_for = 0;

void ask_to_stop(int signal_number) {
  if (stopping_asked_for == 0) {
    // Before training there is nothing to stop: the signal ends the program as any other does,
    // a save's temporary file gone.
    remove_pending_temporary();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    return;
  }
  if (interrupts != 0) {
    // A save under way is abandoned whole: the target keeps what it held.
    remove_pending_temporary();
    _exit(status_interrupted);
  }
  interrupts = 1;
}

// A broken pipe ends a subcommand as it ends other programs, by the signal, its temporary gone.
void on_broken_pipe(int signal_number) {
  remove_pending_temporary();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void install(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, nullptr);
}

// Only signals left at their default action are taken over: one ignored by whoever started
// the program stays ignored, and a handler of the process's own (a host's) stays in place.
void take_over(int signal_number, void (*handler)(int)) {
  struct sigaction current {};
  if (sigaction(signal_number, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
      current.sa_handler != SIG_DFL)
    return;
  install(signal_number, handler);
}

}  // namespace

void ask_to_stop_from_now() { stopping_asked_for = 1; }

void catch_signals(on_interrupt interrupt) {
  if (interrupt == on_interrupt::stop_asked) {
    take_over(SIGINT, ask_to_stop);
    take_over(SIGTERM, ask_to_stop);
  }
  take_over(SIGPIPE, on_broken_pipe);
  // Beyond the file-size limit a write fails (EFBIG) and is reported like any other failure.
  take_over(SIGXFSZ, SIG_IGN);
  // Every other signal that ends the program (SIGINT and SIGTERM too, where nothing asks to
  // stop) removes a save's temporary and then ends it as it would; no terminal is changed.
  static const terminal no_terminal(-1);
  end_cleanly_on_signals(no_terminal, remove_pending_temporary);
}

}  // namespace synova::cli
