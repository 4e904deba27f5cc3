// Whole-line input of numbers at the keyboard. An empty line, a line of blanks or the end
// of input leave the variable as it was; a line that does not start with a number gets the
// retry message and another line is read.
#pragma once

#include <string_view>

namespace synova {

inline constexpr std::string_view retry_message = "Numeric inputs only.  Correct value \xC2\xBB";

// A decimal integer in the signed 16-bit range; digits only ("3.9" gives 3, "0x1A" gives 0).
// A sign without a digit keeps the value silently.
void readint(int* x);

// A decimal real: sign, digits with an optional point, optional exponent; correctly rounded
// to float. A sign alone or a value beyond the float range gets the retry message.
void readreal(float* x);

}  // namespace synova
