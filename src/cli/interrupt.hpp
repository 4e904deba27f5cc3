// Signals during a command: the first SIGINT or SIGTERM asks a training run to stop after the
// pair in hand; a second one ends the program at once with status 130. Every other signal
// that would end the process removes a save's temporary file first, then ends it as it would.
#pragma once

#include <csignal>

namespace synova::cli {

// The count of SIGINT and SIGTERM received; written only by the handler.
extern volatile std::sig_atomic_t interrupts;

void catch_signals();

inline bool interrupted() { return interrupts != 0; }

}  // namespace synova::cli
