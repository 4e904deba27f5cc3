#include "engine/trainer_choice.hpp"

namespace synova {

trainer_plan plan_for(const network& n, std::optional<kernel_path> path, int threads) {
  kernel_path chosen = path ? *path : path_for(n);
  if (!path_available(chosen)) chosen = kernel_path::plain;
  return {chosen, threads < 1 ? 1 : threads};
}

}  // namespace synova
