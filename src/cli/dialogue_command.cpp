// The interactive program with options: the log is opened before the console is touched, so
// that a log that cannot be written is a command-line error and the dialogue never starts.
#include "cli/dialogue_command.hpp"

#include "cli/named_files.hpp"
#include "console/console.hpp"
#include "dialogue/dialogue_log.hpp"
#include "dialogue/main_menu.hpp"

namespace synova::cli {

const option_spec dialogue_option_table[] = {
    {"log", 0, "FILE", "log every training run's passes to FILE (created or emptied), one section per run"},
};
const std::span<const option_spec> dialogue_options = dialogue_option_table;

int dialogue_command(std::span<const std::string> args) {
  const parsed_args parsed(dialogue_options, args);
  if (!parsed.operands().empty()) throw usage_error("unexpected operand '" + parsed.operands().front() + "'");
  const std::string log = *parsed.value("log");
  if (log == "-") throw usage_error("--log -: standard output shows the dialogue; name a file for the log");
  if (!open_dialogue_log(log)) throw input_error(log + ": cannot write the log: " + reason(dialogue_log_error()));
  start_console();
  run_main_menu();
}

}  // namespace synova::cli
