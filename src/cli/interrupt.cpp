// The command line's signal handlers; they do no more than async-signal-safe calls.
#include "cli/interrupt.hpp"

#include <unistd.h>

#include "cli/cli.hpp"
#include "files/safe_save.hpp"

namespace synova::cli {

volatile std::sig_atomic_t interrupts = 0;

namespace {

void ask_to_stop(int) {
  if (interrupts != 0) {
    // A save under way is abandoned whole: the target keeps what it held.
    remove_pending_temporary();
    _exit(status_interrupted);
  }
  interrupts = 1;
}

void on_fatal_signal(int signal_number) {
  remove_pending_temporary();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

constexpr int fatal_signals[] = {SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU};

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

void catch_signals(on_interrupt interrupt) {
  void (*const handler)(int) = interrupt == on_interrupt::stop_asked ? ask_to_stop : on_fatal_signal;
  take_over(SIGINT, handler);
  take_over(SIGTERM, handler);
  for (const int signal_number : fatal_signals) take_over(signal_number, on_fatal_signal);
  // Beyond the file-size limit a write fails (EFBIG) and is reported like any other failure.
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace synova::cli
