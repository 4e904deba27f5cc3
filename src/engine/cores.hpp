// The machine's cores as this process sees them, and the one cap on how many threads any face
// may ask a trainer or a propagation for.
#pragma once

namespace synova {

// Up to how many threads a trainer or a propagation may take.
inline constexpr int most_threads = 1024;

// How many cores this process may run on (its affinity mask), at least 1.
int cores_available();

}  // namespace synova
