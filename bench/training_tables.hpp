// The benchmark's training tables.
#pragma once

#include <vector>

namespace synova::bench {

void engine_table(int repetitions);
void path_table(int repetitions);
// The trainer alone against the pass loop that drives it in every face, which measures each pass.
void pass_loop_table(int repetitions);
// cores: the first is the caller's, pinned already; pinned: each thread on a core of its own,
// else wherever the system puts it among them.
void thread_table(int repetitions, const std::vector<int>& cores, bool pinned);

}  // namespace synova::bench
