#include "engine/trainer_paths.hpp"

namespace synova {

namespace {

std::optional<kernel_path> forced;

}  // namespace

const char* path_name(kernel_path path) {
  switch (path) {
    case kernel_path::avx2: return "avx2";
    case kernel_path::avx512: return "avx512";
    case kernel_path::scalar: return "scalar";
    default: return "plain";
  }
}

bool path_available(kernel_path path) {
  switch (path) {
    case kernel_path::avx2: return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case kernel_path::avx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
             __builtin_cpu_supports("avx512vl") && path_available(kernel_path::avx2);
    default: return true;
  }
}

kernel_path selected_path() {
  if (forced) return *forced;
  kernel_path best = kernel_path::plain;
  for (kernel_path p : all_paths)
    if (path_available(p)) best = p;
  return best;
}

void force_path(std::optional<kernel_path> path) { forced = path; }

kernel_path path_for(const network& n) {
  if (forced) return *forced;
  long weights = 0;
  for (std::size_t i = 0; i + 1 < n.nodes_in_layer.size(); ++i)
    weights += static_cast<long>(n.nodes_in_layer[i]) * n.nodes_in_layer[i + 1];
  // Below this many weights per pair the vector kernels' fixed costs outweigh their width.
  constexpr long scalar_below = 40;
  if (weights < scalar_below) return kernel_path::scalar;
  return selected_path();
}

}  // namespace synova
