// The banner and the main menu: T trains, P propagates, Q ends the program.
#pragma once

#include <span>
#include <string>

namespace synova {

// A menu letter (upper case; the lower case is alike) and what it does.
struct menu_choice {
  char key;
  void (*action)();
};

// The banner's 17 lines, each as printed: a newline, the margin, the framed interior.
std::string banner_text();

// Prints the menu, reads one key and runs its choice, or prints the refusal.
void main_menu_step(std::span<const menu_choice> choices);

// The banner once, then the main menu for ever; the program ends through Q or a fatal stop,
// which is also where memory running out anywhere in a step ends it.
[[noreturn]] void run_main_menu();

}  // namespace synova
