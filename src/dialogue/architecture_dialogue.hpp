// Reading and saving the architecture/weights file at the console.
#pragma once

#include "engine/matrix.hpp"
#include "engine/network.hpp"
#include "files/safe_save.hpp"

namespace synova {

// Asks for a file name until a network file is read; its network becomes current. The
// current network is released first. Ends the program at end of input.
void read_architecture(network& n);
void read_architecture();

// Asks for a file name and saves the network in it; an empty answer or end of input saves
// nothing. A failed save is reported and another name asked for; the old file stays whole.
void save_weights(const network& n);
void save_weights();

// The file the dialogue is writing, null between writes: the weights file or the results file.
extern safe_save* outfile;

// Writes one weight matrix to outfile, which must be open: an empty line, then one line per row.
void print_matrix(const matrix* Matrix);

}  // namespace synova
