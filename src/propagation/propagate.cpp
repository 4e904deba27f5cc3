#include "propagation/propagate.hpp"

namespace synova {

// Propagation is not built yet: P returns to the main menu at once.
void propagate() {}

}  // namespace synova
