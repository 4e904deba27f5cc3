/*
 * Each constructor delegates until its arguments become a plan, from which the last one builds.
 */
#include "engine/trainer.hpp"

namespace synova {

trainer::trainer(network& n) : trainer(n, trainer_options{}) {}

trainer::trainer(network& n, kernel_path path) : trainer(n, options_for(1, path)) {}

trainer::trainer(network& n, const trainer_options& options) : trainer(n, plan_for(n, options)) {}

// Bypasses plan_for, and so its fallback to the plain path.
trainer::trainer(network& n, const trainer_plan& plan) : built_(n, plan) {}

}  // namespace synova
