// Signals during a command. In a training run the first SIGINT or SIGTERM asks it to stop after
// the pair in hand, and a second one ends the program at once with status 130. Every other
// signal that would end the process, and SIGINT and SIGTERM where nothing asks to stop,
// remove a save's temporary file first, then end it as they would.
#pragma once

#include <csignal>

namespace synova::cli {

// The count of SIGINT and SIGTERM received; written only by the handler.
extern volatile std::sig_atomic_t interrupts;

// With stop_asked, SIGINT and SIGTERM end the program as `end` has them do until
// ask_to_stop_from_now(): the handlers are in place before the first file is made, and ask
// only a training run that has started to stop.
enum class on_interrupt { stop_asked, end };
void catch_signals(on_interrupt interrupt);
void ask_to_stop_from_now();

inline bool interrupted() { return interrupts != 0; }

}  // namespace synova::cli
