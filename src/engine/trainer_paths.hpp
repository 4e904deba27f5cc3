// The trainer's paths to the same bits: what each is, which this processor can run, and how
// tests and benchmarks name one or hold the processor to fewer.
#pragma once

#include <optional>

namespace synova {

// plain: the engine's operations as they stand; scalar: the same loops fused, without the
// function tables, straight on the network's record (fastest for small networks); avx2 and
// avx512: vector kernels over a packed copy of the weights. Each is wider than the one before.
enum class kernel_path { plain, scalar, avx2, avx512 };

inline constexpr kernel_path all_paths[] = {kernel_path::plain, kernel_path::scalar, kernel_path::avx2,
                                            kernel_path::avx512};

// The vector paths share a pair's work among threads; the others run on one.
inline constexpr bool is_vector_path(kernel_path path) {
  return path == kernel_path::avx2 || path == kernel_path::avx512;
}

const char* path_name(kernel_path path);
std::optional<kernel_path> path_named(const char* name);

// This processor can run the path, and no limit holds it to narrower ones.
bool path_available(kernel_path path);

// No path wider than `widest` counts as available (none: every one the processor has), as on
// a processor without the wider vector units. The environment variable SYNOVA_WIDEST_PATH
// (plain, scalar, avx2 or avx512) sets the first limit. For tests and benchmarks: set it
// while no trainer is being made.
void limit_paths(std::optional<kernel_path> widest);

kernel_path selected_path();  // the widest path available, unless one was forced
void force_path(std::optional<kernel_path> path);  // for tests and benchmarks
std::optional<kernel_path> forced_path();

}  // namespace synova
