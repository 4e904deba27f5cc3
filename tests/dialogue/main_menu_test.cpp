// One step of the main menu with recording actions in place of training and propagation:
// which key runs which choice, and what is printed around it.
#include "dialogue/main_menu.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/scripted_console.hpp"

namespace synova::test {
namespace {

std::string chosen;

void record_train() { chosen += "train "; }
void record_propagate() { chosen += "propagate "; }
void record_quit() { chosen += "quit "; }

constexpr menu_choice recording_choices[] = {
    {'T', record_train},
    {'P', record_propagate},
    {'Q', record_quit},
};

constexpr std::string_view menu = "\n\n(T)rain Neural Network\n(P)ropagate observations\n(Q)uit\n";
constexpr std::string_view refusal = "\nOnly T,P,Q are allowed.  Try again.";

struct key_case {
  std::string_view key;
  std::string_view action;  // empty: refused
};

const key_case key_cases[] = {
    {"T", "train "},
    {"t", "train "},  // lower case is alike
    {"P", "propagate "},
    {"p", "propagate "},
    {"Q", "quit "},
    {"q", "quit "},
    {"x", ""},       // a letter the menu does not offer
    {"\n", ""},      // Enter
    {"\r", ""},      // Enter on a terminal that sends CR
    {"\x1b", ""},    // Escape
    {"7", ""},       // a digit
    {" ", ""},       // the space bar
    {"\xD4", ""},    // a byte whose low seven bits are T
    {"\x14", ""},    // Ctrl-T
};

TEST(MainMenuStep, EachKeyRunsItsChoiceOrIsRefused) {
  for (const key_case& row : key_cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(row.key)));
    scripted_console screen{std::string(row.key)};
    chosen.clear();
    main_menu_step(recording_choices);
    EXPECT_EQ(chosen, row.action);
    const std::string expected = std::string(menu) + (row.action.empty() ? std::string(refusal) : "");
    EXPECT_EQ(screen.output(), expected);
  }
}

TEST(MainMenuStep, KeysBeyondOneByteAreRefused) {
  // A console that hands over whole escape sequences and characters.
  class whole_keys : public scripted_console {
   public:
    int read_key() override { return key_sequence + 'T'; }
  } screen;
  chosen.clear();
  main_menu_step(recording_choices);
  EXPECT_EQ(chosen, "");
  EXPECT_EQ(screen.output(), std::string(menu) + std::string(refusal));
}

}  // namespace
}  // namespace synova::test
