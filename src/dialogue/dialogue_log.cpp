// The dialogue's log lives as long as the program: every way out passes through exit(), which
// closes it after its last held pass is written.
#include "dialogue/dialogue_log.hpp"

#include "training/pass_log.hpp"

namespace synova {

namespace {

pass_log dialogue_log;

}  // namespace

bool open_dialogue_log(const std::string& path) { return dialogue_log.open(path); }

void log_dialogue_pass(long pass, const pass_measures& measures) {
  if (!dialogue_log.is_open()) return;
  // A run's count starts at 1 and never comes back to it: pass 1 is the start of a run.
  if (pass == 1) dialogue_log.start_section();
  dialogue_log.record(pass, measures);
}

void end_dialogue_stretch() {
  if (!dialogue_log.is_open()) return;
  dialogue_log.end_stretch();
  dialogue_log.flush();
}

}  // namespace synova
