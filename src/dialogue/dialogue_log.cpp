// The dialogue's log lives as long as the program: every way out passes through exit(), which
// closes it after its last held pass is written, and says on standard error, once, if the log
// could not be written whole.
#include "dialogue/dialogue_log.hpp"

#include <cstdio>
#include <system_error>

#include "training/pass_log.hpp"

namespace synova {

namespace {

struct logged_file {
  pass_log log;
  std::string path;
  ~logged_file() {
    if (log.is_open() && !log.close())
      std::fprintf(stderr, "synova: %s: the log could not be written whole: %s\n", path.c_str(),
                   std::generic_category().message(log.error()).c_str());
  }
};

logged_file dialogue_log;

}  // namespace

bool open_dialogue_log(const std::string& path) {
  dialogue_log.path = path;
  return dialogue_log.log.open(path);
}

int dialogue_log_error() { return dialogue_log.log.error(); }

void log_dialogue_pass(long pass, const pass_measures& measures) {
  if (!dialogue_log.log.is_open()) return;
  // A run's count starts at 1 and never comes back to it: pass 1 is the start of a run.
  if (pass == 1) dialogue_log.log.start_section();
  dialogue_log.log.record(pass, measures);
}

void end_dialogue_stretch() {
  if (!dialogue_log.log.is_open()) return;
  dialogue_log.log.end_stretch();
  dialogue_log.log.flush();
}

}  // namespace synova
