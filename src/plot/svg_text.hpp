// Text inside an SVG file: coordinates written the same way whatever the locale, and any
// bytes made into valid XML character data.
#pragma once

#include <string>
#include <string_view>

namespace synova {

// A coordinate to a tenth of a unit, without a trailing ".0": "12.5", "300", "-4.1".
std::string svg_number(double value);

// The shortest decimal that reads back as the float: "0.1", "2.5e-07".
std::string shortest_number(float value);

// The text with &, <, > and " escaped; bytes that are no valid UTF-8, and characters XML
// does not allow (control characters but tab, line feed and carriage return), become '?'.
std::string xml_text(std::string_view text);

// The characters of valid UTF-8 text, as xml_text shows them: for the width of a label.
std::size_t shown_characters(std::string_view text);

}  // namespace synova
