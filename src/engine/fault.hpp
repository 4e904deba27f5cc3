// The engine's numeric faults, reported to its caller and never by ending the process. A
// fault is a small record; the engine throws it as engine_fault, and each face decides what it
// means: the interactive program prints fault_text() and ends with status 255, the command line
// writes the same text on standard error, the library returns a code and keeps the text.
//
// How to report and receive one:
// - raise_fault() throws; only the engine and code calling it see the exception. It never
//   crosses the C interface: the library catches it at every entry point.
// - Floating-point faults are the sticky flags of the calling thread's arithmetic (they are
//   per thread): clear_float_faults() before the work, check_float_faults() at each point where
//   a result would be shown or kept. A worker thread checks its own flags and hands the
//   engine_fault (or its record) to the thread that started it, which rethrows it there.
// - Destructors of the engine run during the unwinding and raise nothing.
#pragma once

#include <exception>
#include <string>

namespace synova {

enum class fault_kind {
  float_error,    // an invalid operation, a division by zero or an overflow in float arithmetic
  exp_overflow,   // the exponential's argument was at or beyond its range
  out_of_memory,  // a matrix could not be had (or its shape was no shape)
};

struct fault {
  fault_kind kind = fault_kind::float_error;
  double argument = 0.0;  // exp_overflow: the argument passed to the exponential
  int rows = 0;           // out_of_memory: the matrix asked for
  int cols = 0;
};

// The report's words, without the line ends that set it off on the console: the one-line
// message of the command line and of the library's errors.
std::string fault_message(const fault& f);

// The program's report of the fault, byte for byte as the interactive program prints it: its
// framing (the leading line ends) then fault_message(). Forms the text only: prints nothing.
std::string fault_text(const fault& f);

class engine_fault : public std::exception {
 public:
  explicit engine_fault(const fault& f);
  const fault& record() const { return fault_; }
  const char* what() const noexcept override { return text_.c_str(); }  // fault_text(record())
  std::string message() const { return fault_message(fault_); }

 private:
  fault fault_;
  std::string text_;
};

[[noreturn]] void raise_fault(const fault& f);

// True when an invalid operation, a division by zero or an overflow has happened in this
// thread's arithmetic since its flags were last cleared.
bool float_fault_pending();

// Raises the float_error fault if one is pending.
void check_float_faults();

// Clears this thread's sticky floating-point flags.
void clear_float_faults();

// Keeps the floating-point flags of the enclosing scope as they were: library calls that
// raise flags of their own (number conversions) run inside one.
class float_flags_guard {
 public:
  float_flags_guard();
  ~float_flags_guard();
  float_flags_guard(const float_flags_guard&) = delete;
  float_flags_guard& operator=(const float_flags_guard&) = delete;

 private:
  int saved_;
};

}  // namespace synova
