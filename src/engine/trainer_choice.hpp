// Which path and how many threads a trainer takes: what was asked for, or else what trains
// this network's pairs fastest on this processor, found by timing the candidates briefly on a
// scratch network of its shape, once per shape in the process. Every path and thread count
// gives the same bits, so the choice changes the speed only.
#pragma once

#include <optional>

#include "engine/network.hpp"
#include "engine/trainer_paths.hpp"

namespace synova {

struct trainer_plan {
  kernel_path path;
  int threads;
};

// path: none for the fastest (or the forced one); threads: 0 for the fastest count, 1 where
// more do not pay. A path this processor lacks becomes the plain one; the plain and scalar
// paths run on one thread.
trainer_plan plan_for(const network& n, std::optional<kernel_path> path, int threads);

}  // namespace synova
