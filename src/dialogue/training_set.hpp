// The training set in memory: one block of obs pairs read once per training run, each pair
// its inputs then its targets, fed from the block into the network one pair per call.
#pragma once

#include "engine/network.hpp"

namespace synova {

struct training_set_state {
  int obs = 0;             // pairs in the set, as typed; kept from one run to the next
  float* tset1 = nullptr;  // the block of obs x P floats (P inputs and targets per pair); null when none
  float* tset2 = nullptr;  // cursor: the next float to be filled or fed
};
extern training_set_state training_set;

// Asks for the file and the count of pairs and reads the whole set into a new block. Returns
// only with the block complete; a count that cannot be held, too few numbers or a non-number
// end the program.
void load_trainingSET(const network& n);
void load_trainingSET();

// X[0] = (1.0, the pair's inputs), ERROR = its targets; the cursor moves to the next pair.
void read_IOpair(network& n);
void read_IOpair();

// Gives the block back; done on every way out of a training run that loaded one.
void release_training_set();

}  // namespace synova
