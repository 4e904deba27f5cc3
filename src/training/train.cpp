#include "training/train.hpp"

namespace synova {

// Training is not built yet: T returns to the main menu at once.
void train_network() {}

}  // namespace synova
