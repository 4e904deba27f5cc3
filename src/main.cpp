// The program's entry: with no arguments the interactive program (console, then the main menu
// until the program ends); with arguments the command line.
#include <string>
#include <vector>

#include "cli/cli.hpp"
#include "console/console.hpp"
#include "dialogue/main_menu.hpp"

int main(int argc, char** argv) {
  if (argc > 1) return synova::cli::run_command_line(std::vector<std::string>(argv + 1, argv + argc));
  synova::start_console();
  synova::run_main_menu();
}
