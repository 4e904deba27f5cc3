// The floating-point environment of one library call: the default one (round to nearest, every
// trap masked, no flush to zero, no flag raised) while the engine computes, and the caller's own
// back, flags included, when the call returns however it returns.
#pragma once

#include <cfenv>

namespace synova::library {

class default_float_environment {
 public:
  default_float_environment() {
    std::fegetenv(&caller_);
    std::fesetenv(FE_DFL_ENV);
  }
  ~default_float_environment() { std::fesetenv(&caller_); }
  default_float_environment(const default_float_environment&) = delete;
  default_float_environment& operator=(const default_float_environment&) = delete;

 private:
  std::fenv_t caller_;
};

}  // namespace synova::library
