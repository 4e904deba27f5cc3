// Quoting only where a reader would otherwise read the text otherwise.
#include "data/csv_field.hpp"

namespace synova {

void append_csv_field(std::string& line, std::string_view text, char delimiter) {
  bool quote =
      !text.empty() && (text.front() == ' ' || text.front() == '\t' || text.back() == ' ' || text.back() == '\t');
  for (const char c : text) quote = quote || c == delimiter || c == '"' || c == '\n' || c == '\r';
  if (!quote) {
    line += text;
    return;
  }
  line += '"';
  for (const char c : text) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

}  // namespace synova
