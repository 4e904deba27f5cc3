// The program's entry: set up the console, then the main menu until the program ends.
#include "front/console.hpp"
#include "front/main_menu.hpp"

int main() {
  synova::start_console();
  synova::run_main_menu();
}
