// The benchmark's training tables.
#pragma once

#include <vector>

namespace synova::bench {

void engine_table(int repetitions);
void path_table(int repetitions);
// cores: the first is the caller's, pinned already.
void thread_table(int repetitions, const std::vector<int>& cores);

}  // namespace synova::bench
