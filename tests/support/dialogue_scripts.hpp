// Dialogue scripts the end-to-end tests share: the keys and answers that bring the program to
// a training run or a save, typed on pipes or on a terminal.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "support/e2e.hpp"

namespace synova::test {

// From the main menu into a training run that goes on until a key: the network file `net` is
// read (its rate kept, tolerance 0) and trained on endless.set's four pairs, whose targets no
// logistic output reaches. On a terminal lines end with CR and the texts are as it shows them.
void start_endless_training(program_session& s, const std::string& net, bool terminal = false);

// From the main menu: a new network of 2 inputs, two hidden layers of `width` neurons and one
// output (seed 1, rate 1, tolerance 0) trained on endless.set's four pairs, then W at the
// training menu and `name` at the save prompt. Width 100 gives a file of about 120 KB, 1000 one
// of 12 MB, long enough in the writing to be caught at it.
void save_new_network(program_session& s, int width, const std::string& name,
                      std::chrono::milliseconds timeout = default_timeout);

// Waits up to ten seconds for the program to be seen writing a file in `dir`; false when it
// ended or was never seen at it.
bool save_seen_in_progress(program_session& s, const std::filesystem::path& dir);

}  // namespace synova::test
