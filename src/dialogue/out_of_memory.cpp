// The out-of-memory report: the program's one wording for it, spelling included, as the
// report of a matrix that cannot be had has it.
#include "dialogue/out_of_memory.hpp"

#include "console/fatal.hpp"

namespace synova {

void report_out_of_memory(const std::bad_alloc& failure) {
  const auto* named = dynamic_cast<const memory_shortage*>(&failure);
  // Small allocations only are not named: the strings and tables of a dialogue's step.
  fatal_stop("\n\nNot enought memory to hold %s", named != nullptr ? named->held() : "what this step needs");
}

}  // namespace synova
