// The cores of the process's affinity mask.
#include "engine/cores.hpp"

#include <sched.h>

namespace synova {

int cores_available() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}

}  // namespace synova
