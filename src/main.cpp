// The program's entry: with no arguments the interactive program (console, then the main menu
// until the program ends); with arguments the command line.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/cli.hpp"
#include "console/console.hpp"
#include "dialogue/main_menu.hpp"

namespace {

// A standard stream closed by whoever started the program would be the descriptor of the first
// file it opens, and what goes to that stream would go into the file: each is opened on
// /dev/null first. Without /dev/null the program cannot run safely, and does not.
bool open_closed_standard_streams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    // The lowest free descriptor: this one, as the lower ones are open.
    if (open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != fd) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!open_closed_standard_streams()) return argc > 1 ? synova::cli::status_bad_input : 255;
  if (argc > 1) return synova::cli::run_command_line(std::vector<std::string>(argv + 1, argv + argc));
  synova::start_console();
  synova::run_main_menu();
}
