// What a trainer is asked for and what it is built to. The options may leave the path and the
// thread count to the trainer (trainer_choice.hpp times the candidates); a plan leaves nothing
// open, and trainer_planned.hpp builds exactly what it says.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "engine/trainer_paths.hpp"

namespace synova {

// What a trainer takes by default: the fastest count here.
inline constexpr int auto_threads = 0;

// From how many weights on a layer's work is shared by the threads: below it, the wait for
// the others costs more than the share saves.
inline constexpr std::size_t default_shared_from = 16384;

struct trainer_options {
  std::optional<kernel_path> path;  // none: the fastest on this processor for this network
  int threads = auto_threads;       // threads sharing each pair's work, 1 to most_threads; auto_threads:
                                    // the fastest count here (1 where more do not pay). The vector paths
                                    // share; the plain and scalar paths run on one.
  std::size_t shared_from = default_shared_from;  // a layer's work is shared from this many weights on
  std::vector<int> cores;           // thread i > 0 runs on core cores[i] where given (for benchmarks)
};

// The options for a count of threads (auto_threads: the fastest) and a path (none: the fastest).
inline trainer_options options_for(int threads, std::optional<kernel_path> path = std::nullopt) {
  trainer_options o;
  o.threads = threads;
  o.path = path;
  return o;
}

// A trainer as it is to be built.
struct trainer_plan {
  kernel_path path = kernel_path::plain;  // available here (path_available)
  int threads = 1;                        // 1 to most_threads on a vector path, else 1
  std::size_t shared_from = default_shared_from;
  std::vector<int> cores;
};

}  // namespace synova
