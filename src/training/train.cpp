#include "training/train.hpp"

namespace synova {

training_state training;

// Training is not built yet: T returns to the main menu at once.
void train_network() {}

}  // namespace synova
