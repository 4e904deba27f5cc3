// Fatal stops, and the reports of the engine's faults and of math-library errors. The engine
// raises its faults to the code that called it, which ends the program through here.
#include "console/fatal.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace synova {

namespace {

exit_hook registered_hook = nullptr;

[[noreturn]] void leave() {
  std::fflush(stdout);
  if (registered_hook != nullptr) {
    exit_hook hook = registered_hook;
    registered_hook = nullptr;
    hook();
  }
  std::exit(255);
}

}  // namespace

void set_exit_hook(exit_hook hook) { registered_hook = hook; }

void fatal_stop(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
  leave();
}

void quit_program() { leave(); }

void FPEhandler() { fatal_fault({fault_kind::float_error}); }

void fatal_fault(const fault& f) {
  const std::string text = fault_text(f);
  std::fputs(text.c_str(), stdout);
  leave();
}

int matherr(exception* a) {
  if (a->type == math_overflow && std::strcmp(a->name, "exp") == 0) {
    // A fault already pending would have stopped the program before this call.
    if (float_fault_pending()) FPEhandler();
    fatal_fault({fault_kind::exp_overflow, a->arg1});
  }
  if (a->type == math_underflow) return 1;
  if (float_fault_pending()) FPEhandler();
  fatal_stop("\nHave encountered math error type %d %s\nPassed argument is %lf\nWill cease operation.", a->type,
             a->name, a->arg1);
}

}  // namespace synova
