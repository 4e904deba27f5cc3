// Propagation of an observations file through a saved network into a results file.
#pragma once

namespace synova {

void propagate();

}  // namespace synova
