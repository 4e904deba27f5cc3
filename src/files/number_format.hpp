// Numbers written into text files: byte for byte as printf's "%f" and "%11.6f" give them in the
// C locale, or with the fewest digits that read back to the same float; '.' whatever the locale.
#pragma once

#include <string>

namespace synova {

// "%f": at least one digit before the point, six after it, a minus sign when negative.
void append_fixed6(std::string& out, double value);

// "%11.6f": the same, padded with blanks on the left to 11 characters, wider when it needs more.
void append_fixed6_width11(std::string& out, double value);

// The fewest significant digits that the program's number scanner reads back to exactly this
// float, in the shorter of the plain and the exponent forms ("0.1", "-0", "1e-45",
// "3.4028235e+38"), the plain one when both are as short.
void append_shortest(std::string& out, float value);

// The same, padded with blanks on the left to 11 characters, wider when it needs more.
void append_shortest_width11(std::string& out, float value);

}  // namespace synova
