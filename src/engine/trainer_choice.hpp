// Which plan a trainer is built to: what was asked for, or else the path and thread count that
// train this network's pairs fastest on this processor, found by timing planned trainers
// briefly on a scratch network of its shape, once per shape in the process. Every path and
// thread count gives the same bits, so the choice changes the speed only.
#pragma once

#include "engine/network.hpp"
#include "engine/trainer_plan.hpp"

namespace synova {

// options.path: none for the fastest (or the forced one); options.threads: auto_threads for the
// fastest count, 1 where more do not pay. A path this processor lacks becomes the plain one; the
// plain and scalar paths run on one thread. The plan takes the options' shared_from and cores.
trainer_plan plan_for(const network& n, const trainer_options& options);

// The fastest path for this network here on one thread, unless one was forced.
kernel_path path_for(const network& n);

}  // namespace synova
