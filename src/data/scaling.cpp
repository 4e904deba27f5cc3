// Fitting and applying a scaling. Sums and each formula are worked in double, in the rows'
// order, and rounded to float once at the end: the same bits wherever the program runs.
#include "data/scaling.hpp"

#include <algorithm>
#include <cmath>

namespace synova {

// Derives each column's parameters from chosen rows and applies them in both directions.
// fit_scaling builds one entry per table column in the table's order, and scaled_targets relies on
// that order to match entries with values. The scale functions read only the stored floats, so a
// scaling filled from elsewhere with the same floats gives the same results. Values outside the
// fitted range are not clamped.
const char* scale_method_name(scale_method method) {
  switch (method) {
    case scale_method::minmax:
      return "minmax";
    case scale_method::zscore:
      return "zscore";
    case scale_method::none:
      return "none";
  }
  return "none";
}

std::size_t scaling::output_count() const {
  std::size_t count = 0;
  for (const target_scaling& t : targets) count += t.classes ? t.class_names.size() : 1;
  return count;
}

scaling fit_scaling(const data_table& table, std::span<const std::size_t> rows, scale_method method) {
  scaling s;
  const std::size_t width = table.input_names.size();
  for (std::size_t c = 0; c < width; ++c) {
    input_scaling in;
    in.name = table.input_names[c];
    in.method = method;
    float low = 0.0f;
    float high = 0.0f;
    double sum = 0.0;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      const float x = table.input_row(rows[k])[c];
      // The first row sets both bounds, so the starting zeros don't widen a range such as 5 to 9.
      // With no rows they stay 0, which scale_input treats as a constant column.
      low = k == 0 ? x : std::min(low, x);
      high = k == 0 ? x : std::max(high, x);
      sum += static_cast<double>(x);
    }
    in.min = low;
    in.max = high;
    if (method == scale_method::zscore && !rows.empty()) {
      const double mean = sum / static_cast<double>(rows.size());
      double squares = 0.0;
      for (const std::size_t r : rows) {
        // Deviations are taken from the mean in double, not from the float stored in the result,
        // so its rounding doesn't enter the sum.
        const double d = static_cast<double>(table.input_row(r)[c]) - mean;
        squares += d * d;
      }
      in.mean = static_cast<float>(mean);
      in.sd = static_cast<float>(std::sqrt(squares / static_cast<double>(rows.size())));
    }
    s.inputs.push_back(std::move(in));
  }
  for (const target_values& t : table.targets) {
    target_scaling out;
    out.name = t.name;
    out.classes = t.classes;
    out.class_names = t.class_names;
    if (!t.classes) {
      for (std::size_t k = 0; k < rows.size(); ++k) {
        const float v = t.numbers[rows[k]];
        out.min = k == 0 ? v : std::min(out.min, v);
        out.max = k == 0 ? v : std::max(out.max, v);
      }
      out.low = numeric_low;
      out.high = numeric_high;
    }
    s.targets.push_back(std::move(out));
  }
  return s;
}

float scale_input(const input_scaling& s, float x) {
  const auto value = static_cast<double>(x);
  switch (s.method) {
    case scale_method::minmax:
      // Written as a negation so that a NaN bound also ends here, along with the constant column
      // that would divide by zero.
      if (!(s.max > s.min)) return 0.0f;
      // Both differences are taken in double: a range from -3e38 to 3e38 is 6e38 wide, more than a
      // float holds.
      return static_cast<float>((value - static_cast<double>(s.min)) /
                                (static_cast<double>(s.max) - static_cast<double>(s.min)));
    case scale_method::zscore:
      if (!(s.sd > 0.0f)) return 0.0f;
      return static_cast<float>((value - static_cast<double>(s.mean)) / static_cast<double>(s.sd));
    case scale_method::none:
      return x;
  }
  return x;
}

float scale_target(const target_scaling& s, float t) {
  const auto low = static_cast<double>(s.low);
  const auto high = static_cast<double>(s.high);
  if (!(s.max > s.min)) return static_cast<float>((low + high) / 2.0);
  // With min 10, max 20 and the span 0.1 to 0.9, a target of 15 gives 0.1 + 0.5 * 0.8 = 0.5, and
  // 25, outside the training range, gives 1.3.
  return static_cast<float>(low + (static_cast<double>(t) - static_cast<double>(s.min)) /
                                      (static_cast<double>(s.max) - static_cast<double>(s.min)) * (high - low));
}

float unscale_output(const target_scaling& s, float y) {
  const auto low = static_cast<double>(s.low);
  const auto high = static_cast<double>(s.high);
  // A constant target was scaled to the middle whatever its value, so there is nothing to invert:
  // the answer is the one value seen in training. Otherwise this undoes scale_target: 0.5 on a
  // range of 10 to 20 gives 15 again.
  if (!(s.max > s.min) || !(high > low)) return s.min;
  return static_cast<float>(static_cast<double>(s.min) + (static_cast<double>(y) - low) / (high - low) *
                                                             (static_cast<double>(s.max) - static_cast<double>(s.min)));
}

float* code_class(const target_scaling& s, std::size_t index, float* out) {
  for (std::size_t k = 0; k < s.class_names.size(); ++k) *out++ = k == index ? 1.0f : 0.0f;
  return out;
}

std::optional<std::size_t> class_index(const target_scaling& s, std::string_view name) {
  // The names are in byte order, which is std::string's.
  const auto found = std::lower_bound(s.class_names.begin(), s.class_names.end(), name);
  if (found == s.class_names.end() || *found != name) return std::nullopt;
  return static_cast<std::size_t>(found - s.class_names.begin());
}

// The out pointer moves on by a varying step: a target of three classes followed by a numeric one
// fills slots 0 to 2, then 3. The buffer must hold output_count() floats.
void scaled_targets(const scaling& s, const data_table& table, std::size_t row, float* out) {
  for (std::size_t t = 0; t < s.targets.size(); ++t) {
    const target_scaling& target = s.targets[t];
    const target_values& values = table.targets[t];
    if (target.classes) {
      // The table's classes are the scaling's own: both are the names in byte order.
      out = code_class(target, values.class_of_row[row], out);
    } else {
      *out++ = scale_target(target, values.numbers[row]);
    }
  }
}

}  // namespace synova
