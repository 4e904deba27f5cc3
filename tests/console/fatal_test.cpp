/*
 * Checks what is reported when a fault or a math library error stops the program. A fault value
 * gives one text through fault_text(), and that text must appear whether the fault is reported
 * directly or raised inside stop_on_fault(). Errors passed to matherr() either stop with a report
 * chosen by their type, function and pending float flags, or return.
 */
#include "console/fatal.hpp"

#include <cfenv>
#include <string>

#include <gtest/gtest.h>

#include "support/fatal_expect.hpp"

namespace synova {
namespace {

const char* const float_report = "\nHave encountered a floating point error.  Will cease operation.";

TEST(Fatal, EachEngineFaultIsPrintedAsItsReportAndEndsWith255) {
  static const struct {
    fault raised;
    const char* report;
  } cases[] = {
      {{fault_kind::float_error}, float_report},
      {{fault_kind::exp_overflow, 1e3},
       "\n\nThe argument being passed to the exponential function e(x) is too large."
       "\nThe argument passed is 1000.000000"
       "\n\nInspect the training set for abnormally large values."
       "\nThese may cause the net input into the neuron to become too large."
       "\nIf this is the case, rescale the training set to smaller values"
       "\nand start over."},
      {{fault_kind::out_of_memory, 0.0, 7, -3}, "\n\nNot enought memory to hold this 7 X -3 matrix"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    EXPECT_EQ(fault_text(c.raised), c.report);
    EXPECT_STOPS_WITH(fatal_fault(c.raised), c.report);
    EXPECT_STOPS_WITH(stop_on_fault([&] { raise_fault(c.raised); }), c.report);
  }
}

TEST(Fatal, StopOnFaultPassesResultsThrough) {
  EXPECT_EQ(stop_on_fault([] { return 42; }), 42);
}

TEST(Fatal, MathErrorsOtherThanTheExponentialsOverflowGetTheThreeLineReport) {
  exception domain{math_domain, "log", -1.0, 0.0, 0.0};
  EXPECT_STOPS_WITH(matherr(&domain), "\nHave encountered math error type 1 log\nPassed argument is -1.000000\nWill cease operation.");
  // Only the first argument is reported: 10, not the exponent 400.
  exception other_overflow{math_overflow, "pow", 10.0, 400.0, 0.0};
  EXPECT_STOPS_WITH(matherr(&other_overflow),
                    "\nHave encountered math error type 3 pow\nPassed argument is 10.000000\nWill cease operation.");
  exception exp_overflow{math_overflow, "exp", 710.0, 0.0, 0.0};
  EXPECT_STOPS_WITH(matherr(&exp_overflow), fault_text({fault_kind::exp_overflow, 710.0}));
  // A pending divide-by-zero flag takes precedence over the overflow report. The flags are cleared
  // first so that only this one is set.
  EXPECT_STOPS_WITH(
      {
        clear_float_faults();
        std::feraiseexcept(FE_DIVBYZERO);
        matherr(&exp_overflow);
      },
      float_report);
  // An underflow does not stop the program: matherr() returns, and nonzero marks the error as
  // handled.
  exception underflow{math_underflow, "exp", -800.0, 0.0, 0.0};
  EXPECT_NE(matherr(&underflow), 0);
}

}  // namespace
}  // namespace synova
