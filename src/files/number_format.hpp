// Numbers written into text files, byte for byte as printf's "%f" and "%11.6f" give them in the
// C locale, whatever the user's locale says the decimal point is.
#pragma once

#include <string>

namespace synova {

// "%f": at least one digit before the point, six after it, a minus sign when negative.
void append_fixed6(std::string& out, double value);

// "%11.6f": the same, padded with blanks on the left to 11 characters, wider when it needs more.
void append_fixed6_width11(std::string& out, double value);

}  // namespace synova
