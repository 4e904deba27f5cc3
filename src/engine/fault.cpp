// The fault record's texts and the floating-point flags the engine's faults are read from.
#include "engine/fault.hpp"

#include <cfenv>
#include <charconv>
#include <initializer_list>
#include <string_view>

namespace synova {

namespace {

// Underflow and inexact are left out: ordinary rounding raises them, and they are no fault here.
constexpr int fault_flags = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

// "%f" of the C locale whatever the caller's locale: six digits after the point.
std::string fixed6(double value) {
  // The largest double has 309 digits before the point; with a sign, the point and six decimals
  // that is 317 characters, so 400 always suffice.
  char digits[400];
  const auto written = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 6);
  return std::string(digits, written.ptr);
}

// The report's printf format with each conversion ("%d", "%lf") replaced by the next value,
// already formatted.
std::string fill_in(std::string_view format, std::initializer_list<std::string> values) {
  std::string text;
  auto value = values.begin();
  for (std::size_t at = 0; at < format.size(); ++at) {
    // Once the values run out, any further '%' is copied as plain text.
    if (format[at] != '%' || value == values.end()) {
      text += format[at];
      continue;
    }
    text += *value++;
    // Moves to the conversion's last letter, and the loop's increment then steps past it: "%d X
    // %d" with 3 and 4 becomes "3 X 4". Only conversions ending in d or f can be used.
    at = format.find_first_of("df", at);
  }
  return text;
}

constexpr std::string_view float_report = "Have encountered a floating point error.  Will cease operation.";
constexpr std::string_view exp_report =
    "The argument being passed to the exponential function e(x) is too large."
    "\nThe argument passed is %lf"
    "\n\nInspect the training set for abnormally large values."
    "\nThese may cause the net input into the neuron to become too large."
    "\nIf this is the case, rescale the training set to smaller values"
    "\nand start over.";
constexpr std::string_view memory_report = "Not enought memory to hold this %d X %d matrix";

}  // namespace

std::string fault_message(const fault& f) {
  switch (f.kind) {
    case fault_kind::exp_overflow:
      return fill_in(exp_report, {fixed6(f.argument)});
    case fault_kind::out_of_memory:
      return fill_in(memory_report, {std::to_string(f.rows), std::to_string(f.cols)});
    case fault_kind::float_error:
      break;
  }
  // Formed as the others are, so that the report's text stays whole in the program.
  return fill_in(float_report, {});
}

std::string fault_text(const fault& f) {
  // The floating-point report follows on the next line; the others stand after a blank one.
  return (f.kind == fault_kind::float_error ? "\n" : "\n\n") + fault_message(f);
}

// The text is formed here so that what() has nothing to build and can be noexcept.
engine_fault::engine_fault(const fault& f) : fault_(f), text_(fault_text(f)) {}

void raise_fault(const fault& f) { throw engine_fault(f); }

bool float_fault_pending() { return std::fetestexcept(fault_flags) != 0; }

void check_float_faults() {
  // The empty braces give the default record, whose kind is float_error. The flags stay set, so a
  // later check raises again until they are cleared.
  if (float_fault_pending()) raise_fault({});
}

void clear_float_faults() { std::feclearexcept(FE_ALL_EXCEPT); }

float_flags_guard::float_flags_guard() : saved_(std::fetestexcept(FE_ALL_EXCEPT)) {}

float_flags_guard::~float_flags_guard() {
  // Clearing first drops whatever the scope raised; the flags saved at entry are then set again.
  std::feclearexcept(FE_ALL_EXCEPT);
  if (saved_ != 0) std::feraiseexcept(saved_);
}

}  // namespace synova
