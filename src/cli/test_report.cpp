// The text puts each figure on a line of its own, with the tables aligned; the JSON gives every
// real in the shortest form that reads back as the same double.
#include "cli/test_report.hpp"

#include <algorithm>
#include <string_view>

#include "files/number_format.hpp"
#include "training/measure_text.hpp"

namespace synova::cli {

namespace {

std::string fixed(double value) {
  std::string text;
  append_fixed6(text, value);
  return text;
}

std::string exact(double value) {
  std::string text;
  append_exact(text, value);
  return text;
}

// The text right-aligned in `width` columns.
std::string right(const std::string& text, std::size_t width) {
  return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

std::string optional_fixed(const std::optional<double>& value) { return value ? fixed(*value) : "-"; }

std::string optional_json(const std::optional<double>& value) { return value ? exact(*value) : "null"; }

// The characters of a UTF-8 text, for the width of a column; a byte that starts none counts as one.
std::size_t width_of(const std::string& text) {
  std::size_t width = 0;
  for (const char c : text) width += (static_cast<unsigned char>(c) & 0xC0) == 0x80 ? 0 : 1;
  return width;
}

// The text right-aligned in `width` columns of characters.
std::string right_chars(const std::string& text, std::size_t width) {
  const std::size_t own = width_of(text);
  return std::string(width > own ? width - own : 0, ' ') + text;
}

// The length of the valid UTF-8 character at text[i], or 0 for a byte that starts none.
std::size_t character_at(std::string_view text, std::size_t i) {
  const auto byte = static_cast<unsigned char>(text[i]);
  const std::size_t length = byte < 0x80           ? 1
                             : (byte >> 5) == 0x6  ? 2
                             : (byte >> 4) == 0xE  ? 3
                             : (byte >> 3) == 0x1E ? 4
                                                   : 0;
  if (length == 0 || i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k)
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
  return length;
}

// A class's label in the tables: its name, control bytes and bytes that are no UTF-8 written
// \xNN, so that the table stays on its lines; or its number.
std::string class_label(const test_report& r, int c) {
  if (r.class_names.empty()) return std::to_string(c);
  static const char digits[] = "0123456789ABCDEF";
  const std::string_view name = r.class_names[static_cast<std::size_t>(c)];
  std::string label;
  for (std::size_t i = 0; i < name.size();) {
    const auto byte = static_cast<unsigned char>(name[i]);
    const std::size_t length = character_at(name, i);
    if (length == 0 || byte < 0x20 || byte == 0x7F) {
      label += std::string("\\x") + digits[byte >> 4] + digits[byte & 0xF];
      ++i;
    } else {
      label.append(name.substr(i, length));
      i += length;
    }
  }
  return label;
}

// A JSON string: quotes, backslashes and control bytes escaped, bytes that are no part of a
// valid UTF-8 character as U+FFFD, so that any name makes valid JSON.
std::string json_string(std::string_view text) {
  static const char digits[] = "0123456789abcdef";
  std::string json = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '"' || byte == '\\') {
      json += '\\';
      json += static_cast<char>(byte);
      ++i;
      continue;
    }
    if (byte < 0x20 || byte == 0x7F) {
      json += std::string("\\u00") + digits[byte >> 4] + digits[byte & 0xF];
      ++i;
      continue;
    }
    const std::size_t length = character_at(text, i);
    if (length == 0) {
      json += "\\ufffd";
      ++i;
      continue;
    }
    json.append(text.substr(i, length));
    i += length;
  }
  return json + "\"";
}

}  // namespace

std::string report_text(const test_report& r) {
  const pass_measures& m = r.report.measures;
  std::string text = "pairs      " + std::to_string(m.pairs) + "\n";
  text += "max error  " + fixed(static_cast<double>(m.max_error)) + "\n";
  text += "mse        " + exact(m.mse) + "\n";
  if (r.tolerance) {
    text += "within     " + std::to_string(m.within) + " of " + std::to_string(m.pairs) + " at tolerance " +
            fixed(static_cast<double>(*r.tolerance)) + "\n";
  }
  if (const auto& f = r.report.classes) {
    text += "accuracy   " + fixed(f->accuracy()) + " (" + std::to_string(f->right) + " of " + std::to_string(m.pairs) +
            " in their class)\n";
    std::vector<std::string> labels;
    for (int c = 0; c < f->classes; ++c) labels.push_back(class_label(r, c));
    std::size_t width = 0;
    for (const std::string& label : labels) width = std::max(width, width_of(label));
    const std::size_t label_width = std::max<std::size_t>(7, width + 2);
    for (const auto& row : f->confusion)
      for (const long v : row) width = std::max(width, std::to_string(v).size());
    width += 2;
    text += "\nconfusion matrix: a row per target class, a column per output class\n" + right("", label_width);
    for (const std::string& label : labels) text += right_chars(label, width);
    text += "\n";
    for (int t = 0; t < f->classes; ++t) {
      text += right_chars(labels[static_cast<std::size_t>(t)], label_width);
      for (const long v : f->confusion[static_cast<std::size_t>(t)]) text += right(std::to_string(v), width);
      text += "\n";
    }
    text += "\n" + right("class", label_width) + "  precision     recall\n";
    for (int c = 0; c < f->classes; ++c)
      text += right_chars(labels[static_cast<std::size_t>(c)], label_width) +
              right(optional_fixed(f->precision(c)), 11) + right(optional_fixed(f->recall(c)), 11) + "\n";
  }
  if (!r.report.worst.empty()) {
    text += "\nthe " + std::to_string(r.report.worst.size()) + " pairs of the largest errors\n";
    text += "   pair     line  max error\n";
    for (std::size_t i = 0; i < r.report.worst.size(); ++i) {
      const worst_pair& w = r.report.worst[i];
      text += right(std::to_string(w.index + 1), 7) + right(std::to_string(r.lines[i]), 9) + "  " +
              fixed(static_cast<double>(w.error)) + "\n";
    }
  }
  return text;
}

std::string report_json(const test_report& r) {
  const pass_measures& m = r.report.measures;
  std::string json = "{\"pairs\": " + std::to_string(m.pairs);
  json += ", \"max_error\": " + exact(static_cast<double>(m.max_error));
  json += ", \"mse\": " + exact(m.mse);
  if (r.tolerance) json += ", \"within\": " + std::to_string(m.within);
  if (const auto& f = r.report.classes) {
    json += ", \"accuracy\": " + exact(f->accuracy());
    if (!r.class_names.empty()) {
      json += ", \"classes\": [";
      for (std::size_t c = 0; c < r.class_names.size(); ++c)
        json += (c == 0 ? "" : ", ") + json_string(r.class_names[c]);
      json += "]";
    }
    json += ", \"confusion\": [";
    for (int t = 0; t < f->classes; ++t) {
      json += t == 0 ? "[" : ", [";
      for (int c = 0; c < f->classes; ++c)
        json += (c == 0 ? "" : ", ") +
                std::to_string(f->confusion[static_cast<std::size_t>(t)][static_cast<std::size_t>(c)]);
      json += "]";
    }
    json += "], \"precision\": [";
    for (int c = 0; c < f->classes; ++c) json += (c == 0 ? "" : ", ") + optional_json(f->precision(c));
    json += "], \"recall\": [";
    for (int c = 0; c < f->classes; ++c) json += (c == 0 ? "" : ", ") + optional_json(f->recall(c));
    json += "]";
  }
  if (!r.report.worst.empty()) {
    json += ", \"worst\": [";
    for (std::size_t i = 0; i < r.report.worst.size(); ++i) {
      const worst_pair& w = r.report.worst[i];
      json += std::string(i == 0 ? "" : ", ") + "{\"pair\": " + std::to_string(w.index + 1) +
              ", \"line\": " + std::to_string(r.lines[i]) + ", \"error\": " + exact(static_cast<double>(w.error)) + "}";
    }
    json += "]";
  }
  return json + "}\n";
}

}  // namespace synova::cli
