// The banner is a table of interior texts, each placed in a 60-character interior between
// box-drawing frames; the menu is a table of letters and actions.
#include "dialogue/main_menu.hpp"

#include <string_view>

#include "console/console.hpp"
#include "console/fatal.hpp"
#include "dialogue/out_of_memory.hpp"
#include "dialogue/propagate.hpp"
#include "dialogue/train.hpp"

namespace synova {

namespace {

// Draws the opening banner and runs the main menu. run_main_menu writes the banner once and then
// repeats main_menu_step, which reads a key and calls the matching action from a table; when the
// action returns, the menu is shown again. The banner is built from fixed rows whose widths are
// checked while compiling, so the padding arithmetic cannot go below zero.
constexpr std::size_t interior_width = 60;
constexpr std::string_view margin = "         ";
// No real indent is negative, so -1 can mark a row whose indent interior() works out.
constexpr int centred = -1;

struct banner_row {
  std::string_view text;  // ASCII only, so its bytes are its characters
  int indent;             // spaces before the text, or centred
};

// Lines 2 to 16; lines 1 and 17 are the top and bottom of the frame.
constexpr banner_row banner_rows[] = {
    {"Corvane 1.0 (SYNOVA)", 12},
    {"", 0},
    {"Free, elementary software for building and using", 6},
    {"backpropagation neural networks on the PC", 10},
    {"", 0},
    {"User's Guide is MANUAL.DOC", 17},
    {"", 0},
    {"SYNOVA 1.0 - MIT License", centred},
    {"Copyright (c) 2026 the SYNOVA developers", centred},
    {"Full guide: MANUAL.DOC in the distribution", centred},
    {"Keys: single letters, no Enter", centred},
    {"", 0},
    {"", 0},
    {"", 0},
    {"", 0},
};

constexpr bool rows_fit() {
  for (const banner_row& row : banner_rows) {
    const std::size_t indent = row.indent == centred ? 0 : static_cast<std::size_t>(row.indent);
    if (indent + row.text.size() > interior_width) return false;
  }
  return true;
}
static_assert(rows_fit(), "every banner text fits the interior");

std::string framed(std::string_view left, std::string_view interior, std::string_view right) {
  std::string line = "\n";
  line.append(margin).append(left).append(interior).append(right);
  return line;
}

// The line character takes several bytes in UTF-8, so it is appended 60 times as a string; the
// result is 60 characters wide but longer in bytes.
std::string rule(std::string_view left, std::string_view right) {
  std::string line;
  for (std::size_t i = 0; i < interior_width; ++i) line += "\u2500";
  return framed(left, line, right);
}

// A centred text of 24 characters gets (60 - 24) / 2 = 18 spaces before it and 18 after; with an
// odd remainder the extra space falls on the right.
std::string interior(const banner_row& row) {
  const std::size_t indent =
      row.indent == centred ? (interior_width - row.text.size()) / 2 : static_cast<std::size_t>(row.indent);
  std::string text(indent, ' ');
  text += row.text;
  text.append(interior_width - text.size(), ' ');
  return text;
}

// The cycle count is cleared before the call, so a run begun from the menu does not go on from an
// earlier one's count.
void start_training() {
  training.cycle = 0;
  train_network();
}

constexpr menu_choice main_choices[] = {
    {'T', start_training},
    {'P', propagate},
    {'Q', quit_program},
};

}  // namespace

std::string banner_text() {
  std::string banner = rule("\u250C", "\u2510");
  for (const banner_row& row : banner_rows) banner += framed("\u2502", interior(row), "\u2502");
  banner += rule("\u2514", "\u2518");
  return banner;
}

void main_menu_step(std::span<const menu_choice> choices) {
  console().write("\n\n(T)rain Neural Network\n(P)ropagate observations");
  console().write("\n(Q)uit\n");
  const int key = upper_case_key(console().read_key());
  for (const menu_choice& choice : choices) {
    if (choice.key == key) {
      choice.action();
      return;
    }
  }
  console().write("\nOnly T,P,Q are allowed.  Try again.");
}

// The handler stands outside the loop, so running out of memory ends the menu instead of showing
// it again.
void run_main_menu() {
  try {
    console().write(banner_text());
    for (;;) main_menu_step(main_choices);
  } catch (const std::bad_alloc& failure) {
    report_out_of_memory(failure);
  }
}

}  // namespace synova
