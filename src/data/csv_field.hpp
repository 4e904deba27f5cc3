// Cells written into a CSV file as a reader takes them back: in double quotes (a quote doubled)
// when the text holds the delimiter, a quote or a line end, or begins or ends with a blank.
#pragma once

#include <string>
#include <string_view>

namespace synova {

void append_csv_field(std::string& line, std::string_view text, char delimiter = ',');

}  // namespace synova
