// Signals during a command. In a training run the first SIGINT or SIGTERM asks it to stop after
// the pair in hand, and a second one ends the program at once with status 130. Every other
// signal that would end the process, and SIGINT and SIGTERM where nothing asks to stop,
// remove a save's temporary file first, then end it as they would.
#pragma once

#include <csignal>

namespace synova::cli {

// The count of SIGINT and SIGTERM received; written only by the handler.
extern volatile std::sig_atomic_t interrupts;

enum class on_interrupt { stop_asked, end };
void catch_signals(on_interrupt interrupt);

inline bool interrupted() { return interrupts != 0; }

}  // namespace synova::cli
