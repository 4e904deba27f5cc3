// The trainer's paths to the same bits: what each is, which this processor can run, and which
// a trainer takes when none is named.
#pragma once

#include <optional>

#include "engine/network.hpp"

namespace synova {

// plain: the engine's operations as they stand; scalar: the same loops fused, without the
// function tables, straight on the network's record (fastest for small networks); avx2 and
// avx512: vector kernels over a packed copy of the weights.
enum class kernel_path { plain, scalar, avx2, avx512 };

inline constexpr kernel_path all_paths[] = {kernel_path::plain, kernel_path::scalar, kernel_path::avx2,
                                            kernel_path::avx512};

const char* path_name(kernel_path path);
bool path_available(kernel_path path);  // this processor can run it
kernel_path selected_path();             // the widest vector path available, unless one was forced
kernel_path path_for(const network& n);  // the fastest for this network's size, unless one was forced
void force_path(std::optional<kernel_path> path);  // for tests and benchmarks

}  // namespace synova
