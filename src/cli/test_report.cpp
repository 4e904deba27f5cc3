// The text puts each figure on a line of its own, with the tables aligned; the JSON gives every
// real in the shortest form that reads back as the same double.
#include "cli/test_report.hpp"

#include <algorithm>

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
    std::size_t width = std::to_string(f->classes - 1).size();
    for (const auto& row : f->confusion)
      for (const long v : row) width = std::max(width, std::to_string(v).size());
    width += 2;
    text += "\nconfusion matrix: a row per target class, a column per output class\n" + right("", 7);
    for (int c = 0; c < f->classes; ++c) text += right(std::to_string(c), width);
    text += "\n";
    for (int t = 0; t < f->classes; ++t) {
      text += right(std::to_string(t), 7);
      for (const long v : f->confusion[static_cast<std::size_t>(t)]) text += right(std::to_string(v), width);
      text += "\n";
    }
    text += "\n  class  precision     recall\n";
    for (int c = 0; c < f->classes; ++c)
      text += right(std::to_string(c), 7) + right(optional_fixed(f->precision(c)), 11) +
              right(optional_fixed(f->recall(c)), 11) + "\n";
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
    json += ", \"accuracy\": " + exact(f->accuracy()) + ", \"confusion\": [";
    for (int t = 0; t < f->classes; ++t) {
      json += t == 0 ? "[" : ", [";
      for (int c = 0; c < f->classes; ++c)
        json += (c == 0 ? "" : ", ") + std::to_string(f->confusion[static_cast<std::size_t>(t)][static_cast<std::size_t>(c)]);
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
