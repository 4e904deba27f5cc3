/*
 * Picks the kernel path from three inputs: what the processor supports, an upper limit, and a
 * forced choice that overrides both. The limit and the forced choice are process-wide state, so a
 * change affects every later query.
 */
#include "engine/trainer_paths.hpp"

#include <cassert>
#include <cstdlib>
#include <cstring>

namespace synova {

namespace {

std::optional<kernel_path> forced;

std::optional<kernel_path> limit_from_environment() {
  const char* text = std::getenv("SYNOVA_WIDEST_PATH");
  return text != nullptr ? path_named(text) : std::nullopt;
}

// The environment is read once, on the first call; unknown text there means no limit. A value from
// limit_paths then replaces it for good.
std::optional<kernel_path>& widest_allowed() {
  static std::optional<kernel_path> widest = limit_from_environment();
  return widest;
}

bool processor_has(kernel_path path) {
  switch (path) {
    case kernel_path::avx2: return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case kernel_path::avx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
             __builtin_cpu_supports("avx512vl") && processor_has(kernel_path::avx2);
    case kernel_path::plain:
    case kernel_path::scalar: return true;
  }
  assert(false && "a path is one of the four");
  std::abort();
}

}  // namespace

const char* path_name(kernel_path path) {
  switch (path) {
    case kernel_path::avx2: return "avx2";
    case kernel_path::avx512: return "avx512";
    case kernel_path::scalar: return "scalar";
    case kernel_path::plain: return "plain";
  }
  assert(false && "a path is one of the four");
  std::abort();
}

// `name` must not be null, since strcmp reads it.
std::optional<kernel_path> path_named(const char* name) {
  for (kernel_path p : all_paths)
    if (std::strcmp(name, path_name(p)) == 0) return p;
  return std::nullopt;
}

bool path_available(kernel_path path) {
  // The comparison relies on the enumerators running from narrow to wide: under a scalar limit,
  // avx2 (2) <= scalar (1) fails.
  const std::optional<kernel_path> widest = widest_allowed();
  return processor_has(path) && (!widest || path <= *widest);
}

void limit_paths(std::optional<kernel_path> widest) { widest_allowed() = widest; }

kernel_path selected_path() {
  if (forced) return *forced;
  kernel_path best = kernel_path::plain;
  // all_paths ascends in width, so the last available entry wins.
  for (kernel_path p : all_paths)
    if (path_available(p)) best = p;
  return best;
}

void force_path(std::optional<kernel_path> path) { forced = path; }

std::optional<kernel_path> forced_path() { return forced; }

}  // namespace synova
