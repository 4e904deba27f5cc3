// Fatal stops and the reporters of floating-point and math-library errors. Faults are
// detected by testing the sticky flags of the engine's arithmetic at every point where the
// program would show or keep a result; the exponential's range is tested before each call.
#include "front/fatal.hpp"

#include <cfenv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace synova {

namespace {

exit_hook registered_hook = nullptr;

constexpr int fault_flags = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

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

void FPEhandler() { fatal_stop("\nHave encountered a floating point error.  Will cease operation."); }

int matherr(exception* a) {
  if (a->type == math_overflow && std::strcmp(a->name, "exp") == 0) {
    // A fault already pending would have stopped the program before this call.
    if (float_fault_pending()) FPEhandler();
    fatal_stop(
        "\n\nThe argument being passed to the exponential function e(x) is too large."
        "\nThe argument passed is %lf"
        "\n\nInspect the training set for abnormally large values."
        "\nThese may cause the net input into the neuron to become too large."
        "\nIf this is the case, rescale the training set to smaller values"
        "\nand start over.",
        a->arg1);
  }
  if (a->type == math_underflow) return 1;
  if (float_fault_pending()) FPEhandler();
  fatal_stop("\nHave encountered math error type %d %s\nPassed argument is %lf\nWill cease operation.", a->type,
             a->name, a->arg1);
}

bool float_fault_pending() { return std::fetestexcept(fault_flags) != 0; }

void check_float_faults() {
  if (float_fault_pending()) FPEhandler();
}

void clear_float_faults() { std::feclearexcept(FE_ALL_EXCEPT); }

float_flags_guard::float_flags_guard() : saved_(std::fetestexcept(FE_ALL_EXCEPT)) {}

float_flags_guard::~float_flags_guard() {
  std::feclearexcept(FE_ALL_EXCEPT);
  if (saved_ != 0) std::feraiseexcept(saved_);
}

}  // namespace synova
