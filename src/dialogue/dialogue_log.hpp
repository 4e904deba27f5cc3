// The interactive program's training log (`synova --log FILE`): each training run a section of
// its own, its passes numbered as the dialogue counts them, so that training continued after
// convergence goes on in the same section.
#pragma once

#include <string>

#include "training/pass_measures.hpp"

namespace synova {

// Creates or empties the file and logs every training run to it from now on; false when it
// cannot be written.
bool open_dialogue_log(const std::string& path);

// A completed pass of the current run (pass 1 opens the run's section). Nothing when no log
// is open.
void log_dialogue_pass(long pass, const pass_measures& measures);

// Training stopped (a key, convergence): the log holds every pass so far, the last one too.
void end_dialogue_stretch();

}  // namespace synova
