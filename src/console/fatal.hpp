// The one way out of the program: every stop, normal or fatal, restores the terminal,
// writes what is buffered and ends with status 255.
#pragma once

#include <utility>

#include "engine/fault.hpp"

namespace synova {

// Runs once on every way out, before the process ends (the console restores the terminal).
using exit_hook = void (*)();
void set_exit_hook(exit_hook hook);

// Prints the printf-style message (ASCII) on the console and ends the program with status 255.
[[noreturn]] void fatal_stop(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Ends the program with status 255, printing nothing.
[[noreturn]] void quit_program();

// The report of an invalid operation, a division by zero or an overflow.
[[noreturn]] void FPEhandler();

// The math library's error record.
struct exception {
  int type;          // 1 domain, 2 singularity, 3 overflow, 4 underflow, 5 total, 6 partial loss of significance
  const char* name;  // the failing function
  double arg1;       // its arguments
  double arg2;
  double retval;  // the result it returns when the error is handled
};
enum math_error_kind {
  math_domain = 1,
  math_singularity = 2,
  math_overflow = 3,
  math_underflow = 4,
  math_total_loss = 5,
  math_partial_loss = 6
};

// Handles a math-library error: returns nonzero for an underflow (the result stands),
// ends the program with its report for every other error.
int matherr(exception* a);

// Ends the program with the report of a fault the engine raised.
[[noreturn]] void fatal_fault(const fault& f);

// Runs work(); a fault the engine raises in it ends the program with its report there, before
// anything computed after the fault is shown.
template <typename Work>
decltype(auto) stop_on_fault(Work&& work) {
  try {
    return std::forward<Work>(work)();
  } catch (const engine_fault& e) {
    fatal_fault(e.record());
  }
}

}  // namespace synova
