// The benchmark's tables of file work: training-set load, and propagation file to file on 1,
// 2, 4 and 8 threads against the plain loop, with its memory.
#pragma once

#include <vector>

namespace synova::bench {

void file_tables(int repetitions, const std::vector<int>& cores);

}  // namespace synova::bench
