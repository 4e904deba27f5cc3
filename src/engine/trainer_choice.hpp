// Which path and how many threads a trainer takes: what was asked for, or else what runs this
// network's pairs fastest on this processor, found by measuring the candidates on a scratch
// copy of its shape once per shape in the process. Every path gives the same bits, so the
// choice changes the speed only.
#pragma once

#include <optional>

#include "engine/network.hpp"
#include "engine/trainer_paths.hpp"

namespace synova {

struct trainer_plan {
  kernel_path path;
  int threads;
};

// path: none for the fastest; threads: 0 for the fastest count. A path this processor lacks
// becomes the plain one.
trainer_plan plan_for(const network& n, std::optional<kernel_path> path, int threads);

}  // namespace synova
