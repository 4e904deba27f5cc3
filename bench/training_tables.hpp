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
// One thread against the trainer's own count with every core kept busy by another process. Run it
// alone (`synova_bench N busy`): a count already chosen for a shape on a quiet machine is kept.
void busy_table(int repetitions, const std::vector<int>& cores);

}  // namespace synova::bench
