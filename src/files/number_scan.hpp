// The one decimal scanner of the program, for the keyboard and for every text file.
// Reals: optional sign, digits with an optional decimal point (at least one digit in all),
// an optional exponent (e or E, optional sign, at least one digit; "1e" is the number 1
// followed by other text). No hexadecimal, no inf or nan. Correctly rounded to float.
// Integers: optional sign and decimal digits, in the signed 16-bit range.
// Both ignore the locale, and neither leaves a floating-point flag raised.
#pragma once

#include <cstddef>
#include <string_view>

namespace synova {

enum class scan_status {
  number,        // a number was converted
  end,           // only white space before the end of the text
  not_a_number,  // the first character after white space begins no number
  sign_only,     // a sign with no digit after it
  out_of_range,  // digits that form a number beyond the type's range
};

template <typename T>
struct scanned {
  scan_status status;
  T value;               // valid when status is number
  std::size_t consumed;  // characters taken, white space before the number included; for
                         // out_of_range the whole number's text, for the others the white space
};

// The bytes a number's text can hold: a text whose last byte is none of them ends every
// number before its end, which scan_real reads faster.
constexpr bool in_number_text(char c) {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

// The longest text of a number, 16 MiB: no float needs a millionth of it, and a reader need not
// hold more of one entry. A longer one is no number (not_a_number), whatever it holds.
inline constexpr std::size_t longest_number_text = 16 * 1024 * 1024;

// Leading white space (blank, tab, CR, LF, VT, FF) is skipped.
scanned<float> scan_real(std::string_view text);
scanned<int> scan_int(std::string_view text);

}  // namespace synova
