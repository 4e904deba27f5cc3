// The measures as text, byte for byte the same whatever the locale: a mean squared error in its
// shortest form that reads back as the same double (so that a log shows which pass was lowest),
// or to six significant digits for a person watching.
#pragma once

#include <string>

namespace synova {

// The shortest decimal that reads back as exactly `value` ("0.25", "0.012345678901234567",
// "1.5e-07").
void append_exact(std::string& out, double value);

// Six significant digits, as "%g" gives them in the C locale ("0.0123457", "1.5e-07").
void append_significant6(std::string& out, double value);

}  // namespace synova
