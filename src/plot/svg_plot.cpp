// The SVG writer: a frame of fixed size with the axes around it, the curves inside, and the
// legend below, one row per line drawn. A curve keeps at most four points per pixel column (the
// first, the lowest, the highest and the last, in order), so that a long log draws the same
// picture from a file of bounded size.
#include "plot/svg_plot.hpp"

#include <algorithm>
#include <cmath>

#include "plot/axis_scale.hpp"
#include "plot/svg_text.hpp"

namespace synova {

// Colour-blind safe and distinct on white, nine of them for a sweep of nine runs.
const char* const plot_palette[9] = {"#332288", "#cc6677", "#117733", "#ddaa33", "#88ccee",
                                     "#882255", "#44aa99", "#999933", "#aa4499"};

namespace {

// The frame: on half pixels, so that its one-pixel lines fall on whole pixels.
constexpr double frame_left = 72.5;
constexpr double frame_top = 20.5;
constexpr double frame_width = 700.0;
constexpr double frame_height = 400.0;
constexpr double frame_right = frame_left + frame_width;
constexpr double frame_bottom = frame_top + frame_height;
// The pass axis puts its labels 19 below the frame and its title 40 below, so the first legend
// baseline, at 420.5 + 62 = 482.5, clears both.
constexpr double legend_top = frame_bottom + 62.0;
constexpr double legend_row = 20.0;
constexpr double smallest_width = 800.0;
// About the width of a character of the 12-pixel sans-serif legend text.
constexpr double character_width = 7.2;

// Indexed by how often the nine colours have been used up. The empty entry means a solid line, for
// which curve_style writes no dash attribute.
const char* const dash_patterns[3] = {"", "8 4", "2 3"};
// The held-out curves', unlike any of the training curves'.
const char* const held_out_dash_patterns[3] = {"5 3", "8 3 2 3", "1 3"};

struct point {
  double x;
  double y;
};

// The leading space lets calls be chained straight after an element's name. The value goes through
// svg_number, so it is rounded to a tenth.
std::string attribute(const char* name, double value) {
  return std::string(" ") + name + "=\"" + svg_number(value) + "\"";
}

// The style is pasted in as raw attributes. An empty one leaves the line to take its stroke from
// the enclosing group.
std::string line(double x1, double y1, double x2, double y2, const std::string& style) {
  return "<line" + attribute("x1", x1) + attribute("y1", y1) + attribute("x2", x2) + attribute("y2", y2) + " " + style +
         "/>\n";
}

// Only the content is escaped, so the anchor must be a plain SVG keyword.
std::string text(double x, double y, const char* anchor, const std::string& content) {
  return "<text" + attribute("x", x) + attribute("y", y) + " text-anchor=\"" + anchor + "\">" + xml_text(content) +
         "</text>\n";
}

// The colour changes with each index and the dashes after every nine. Index 10 gets colour 1 and
// dash pattern 10 / 9 % 3 = 1, "8 4" for a training line. The 27 pairs then start over, so index
// 27 looks like index 0.
std::string curve_style(std::size_t index, bool held_out) {
  std::string style = std::string("stroke=\"") + plot_palette[index % 9] + "\"";
  const char* dashes = (held_out ? held_out_dash_patterns : dash_patterns)[index / 9 % 3];
  if (*dashes != '\0') style += std::string(" stroke-dasharray=\"") + dashes + "\"";
  return style;
}

// A line drawn: a section's training values or its held-out ones.
struct drawn {
  std::size_t curve;  // its colour and dashes
  bool held_out;
  // Both vectors are borrowed from the curve's log_section, which must outlive this. They run in
  // parallel: entry i of one belongs to entry i of the other.
  const std::vector<long long>* passes;
  const std::vector<double>* values;
  std::string label;
};

// SVG's y grows downwards, so the value's share of the height is taken off the bottom edge. With
// both fractions at 0.25 the point is (72.5 + 175, 420.5 - 100) = (247.5, 320.5).
point at(long long pass, double value, const axis_scale& passes, const axis_scale& values) {
  return {frame_left + passes.fraction(static_cast<double>(pass)) * frame_width,
          frame_bottom - values.fraction(value) * frame_height};
}

// The points of a line in picture coordinates, thinned to at most four per pixel column and
// without repeats at the picture's resolution.
std::vector<point> curve_points(const drawn& d, const axis_scale& passes, const axis_scale& errors) {
  std::vector<point> all;
  all.reserve(d.passes->size());
  for (std::size_t i = 0; i < d.passes->size(); ++i) all.push_back(at((*d.passes)[i], (*d.values)[i], passes, errors));

  std::vector<point> kept;
  auto keep = [&](const point& p) {
    // The same rounding to tenths as svg_number, so two neighbouring points that would be written
    // with identical coordinates become one.
    const auto tenths = [](double v) { return std::round(v * 10.0); };
    if (kept.empty() || tenths(kept.back().x) != tenths(p.x) || tenths(kept.back().y) != tenths(p.y)) kept.push_back(p);
  };
  std::size_t first = 0;
  while (first < all.size()) {
    // A column is a run of neighbouring points whose x has the same whole part. This relies on the
    // passes being in ascending order.
    const double column = std::floor(all[first].x);
    std::size_t last = first;
    std::size_t low = first;
    std::size_t high = first;
    while (last + 1 < all.size() && std::floor(all[last + 1].x) == column) {
      ++last;
      // A larger y lies lower in the picture, so low tracks the smallest value and high the
      // largest. The strict comparisons keep the earliest point on ties.
      if (all[last].y > all[low].y) low = last;
      if (all[last].y < all[high].y) high = last;
    }
    // Sorting the two extremes keeps the points in pass order, so the line never runs backwards.
    // With y values 300, 320, 290, 310 in a column, low is 1 and high is 2, and all four stay.
    // Where indices coincide, as in a column of one point, keep drops the repeats.
    std::size_t order[4] = {first, std::min(low, high), std::max(low, high), last};
    for (const std::size_t i : order) keep(all[i]);
    first = last + 1;
  }
  return kept;
}

struct measure_names {
  const char* title;
  const char* axis;
};

// The max_error case leaves the switch for the final return, so every path returns a pair of
// names. These reach the SVG unescaped and must stay free of markup characters.
measure_names names_of(log_measure m) {
  switch (m) {
    case log_measure::mse:
      return {"Mean squared error per pass", "mean squared error"};
    case log_measure::within:
      return {"Pairs within the tolerance per pass", "pairs within the tolerance"};
    case log_measure::max_error:
      break;
  }
  return {"Largest output error per pass", "largest output error"};
}

// Grid, tick marks and labels each go in a group that carries their shared style. The grid comes
// first so that the darker marks are painted over it.
std::string axes(const axis_scale& passes, const axis_scale& errors, const char* value_name) {
  std::string out = "<g stroke=\"#dddddd\" stroke-width=\"1\">\n";
  for (const axis_tick& tick : passes.ticks) {
    // Ticks without a label get no grid line, nor do those on the frame's edges, where the frame
    // itself is drawn.
    if (tick.label.empty() || tick.fraction <= 0.0 || tick.fraction >= 1.0) continue;
    const double x = frame_left + tick.fraction * frame_width;
    out += line(x, frame_top, x, frame_bottom, "");
  }
  for (const axis_tick& tick : errors.ticks) {
    if (tick.fraction <= 0.0 || tick.fraction >= 1.0) continue;
    const double y = frame_bottom - tick.fraction * frame_height;
    out += line(frame_left, y, frame_right, y, "");
  }
  out += "</g>\n<g stroke=\"#000000\" stroke-width=\"1\">\n";
  for (const axis_tick& tick : passes.ticks) {
    const double x = frame_left + tick.fraction * frame_width;
    // Unlabelled ticks are half as long as labelled ones.
    out += line(x, frame_bottom, x, frame_bottom + (tick.label.empty() ? 3.0 : 6.0), "");
  }
  for (const axis_tick& tick : errors.ticks) {
    const double y = frame_bottom - tick.fraction * frame_height;
    out += line(frame_left - 6.0, y, frame_left, y, "");
  }
  out += "</g>\n<g font-family=\"sans-serif\" font-size=\"12\" fill=\"#000000\">\n";
  for (const axis_tick& tick : passes.ticks)
    if (!tick.label.empty())
      out += text(frame_left + tick.fraction * frame_width, frame_bottom + 19.0, "middle", tick.label);
  for (const axis_tick& tick : errors.ticks)
    out += text(frame_left - 9.0, frame_bottom - tick.fraction * frame_height + 4.0, "end", tick.label);
  out += text(frame_left + frame_width / 2.0, frame_bottom + 40.0, "middle",
              passes.logarithmic ? "pass (logarithmic scale)" : "pass");
  // The origin is moved to the middle of the frame's height, 220.5, before turning, so the text
  // rotates about its own anchor and reads upwards.
  out += "<text transform=\"translate(16," + svg_number(frame_top + frame_height / 2.0) +
         ") rotate(-90)\" text-anchor=\"middle\">" + value_name + "</text>\n</g>\n";
  return out;
}

}  // namespace

// The lines are collected first, because the axes' ranges and the picture's size depend on them.
// Later elements cover earlier ones: background, grid, frame, tolerance, curves, best dots,
// legend.
std::string plot_svg(const std::vector<plot_curve>& curves, const plot_settings& settings) {
  std::vector<drawn> lines;
  for (std::size_t c = 0; c < curves.size(); ++c) {
    const log_section& section = *curves[c].section;
    // Training before held-out, so that the two legend rows of a curve stand together.
    for (const bool held_out : {false, true}) {
      const std::vector<double>* values = section.values(settings.measure, held_out);
      // A section that yields no such values gets neither a line nor a legend row.
      if (values == nullptr) continue;
      lines.push_back(
          {c, held_out, &section.passes, values, held_out ? curves[c].label + ", validation" : curves[c].label});
    }
  }
  long long largest_pass = 0;
  // Starting from the tolerance gives the error axis a range that takes it into account even when
  // every curve lies below it.
  double largest_value = static_cast<double>(settings.tolerance.value_or(0.0f));
  std::size_t longest_label = 0;
  for (const drawn& d : lines) {
    // The last pass stands for the largest, as passes ascend.
    if (!d.passes->empty()) largest_pass = std::max(largest_pass, d.passes->back());
    // The running maximum must stay the first argument: std::max returns it when v is NaN, so a
    // NaN does not spoil the range.
    for (const double v : *d.values) largest_value = std::max(largest_value, v);
    longest_label = std::max(longest_label, shown_characters(d.label));
  }
  const axis_scale passes = pass_axis(largest_pass, settings.linear);
  const axis_scale errors = error_axis(largest_value);
  const measure_names names = names_of(settings.measure);

  // The label starts 38 right of the frame's left edge, and 16 is left after it. With 100
  // characters this is 72.5 + 38 + 720 + 16 = 846.5, rounded up to 847; up to 93 characters fit in
  // the smallest width.
  const double width = std::max(
      smallest_width, std::ceil(frame_left + 38.0 + static_cast<double>(longest_label) * character_width + 16.0));
  // Three lines give 482.5 + 60 + 4 = 546.5, rounded up to 547.
  const double height = std::ceil(legend_top + static_cast<double>(lines.size()) * legend_row + 4.0);
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\"" +
      attribute("width", width) + attribute("height", height) + " viewBox=\"0 0 " + svg_number(width) + " " +
      svg_number(height) + "\">\n<title>" + names.title + "</title>\n";
  out += "<rect x=\"0\" y=\"0\"" + attribute("width", width) + attribute("height", height) + " fill=\"#ffffff\"/>\n";
  out += axes(passes, errors, names.axis);
  out += "<rect class=\"frame\"" + attribute("x", frame_left) + attribute("y", frame_top) +
         attribute("width", frame_width) + attribute("height", frame_height) +
         " fill=\"none\" stroke=\"#000000\" stroke-width=\"1\"/>\n";

  if (settings.tolerance) {
    // The same mapping as in at(), so the line meets the curves at the right height.
    const double y = frame_bottom - errors.fraction(static_cast<double>(*settings.tolerance)) * frame_height;
    out += line(frame_left, y, frame_right, y,
                "class=\"tolerance\" stroke=\"#000000\" stroke-width=\"1.5\" stroke-dasharray=\"6 4\"");
    out += "<g font-family=\"sans-serif\" font-size=\"11\" fill=\"#000000\">\n" +
           text(frame_right - 4.0, y - 5.0, "end", "tolerance " + shortest_number(*settings.tolerance)) + "</g>\n";
  }

  out += "<g fill=\"none\" stroke-width=\"2\" stroke-linejoin=\"round\" stroke-linecap=\"round\">\n";
  for (const drawn& d : lines) {
    const std::vector<point> points = curve_points(d, passes, errors);
    const char* kind = d.held_out ? "validation" : "curve";
    if (points.empty()) continue;
    // One point has no segment for a polyline to draw, so it becomes a dot. Points that all merged
    // into one end up here too. The fill is set because the group has none.
    if (points.size() == 1) {
      out += std::string("<circle class=\"") + kind + "\"" + attribute("cx", points[0].x) +
             attribute("cy", points[0].y) + " r=\"2.5\" fill=\"" + plot_palette[d.curve % 9] + "\" " +
             curve_style(d.curve, d.held_out) + "/>\n";
      continue;
    }
    out += std::string("<polyline class=\"") + kind + "\" " + curve_style(d.curve, d.held_out) + " points=\"";
    for (std::size_t i = 0; i < points.size(); ++i) {
      if (i != 0) out += ' ';
      out += svg_number(points[i].x) + "," + svg_number(points[i].y);
    }
    out += "\"/>\n";
  }
  out += "</g>\n";

  // The best held-out pass: the lowest held-out mse, the first on ties, on its held-out line.
  for (const drawn& d : lines) {
    if (!d.held_out || d.passes->empty()) continue;
    // The index is found in val_mse whatever measure is drawn, then used on the drawn values. So
    // val_mse must be parallel to the passes.
    const std::vector<double>& mse = curves[d.curve].section->val_mse;
    const std::size_t best = static_cast<std::size_t>(std::min_element(mse.begin(), mse.end()) - mse.begin());
    const point p = at((*d.passes)[best], (*d.values)[best], passes, errors);
    out += "<circle class=\"best\"" + attribute("cx", p.x) + attribute("cy", p.y) + " r=\"4\" fill=\"" +
           plot_palette[d.curve % 9] + "\" stroke=\"#000000\" stroke-width=\"1\"/>\n";
  }

  out += "<g font-family=\"sans-serif\" font-size=\"12\" fill=\"#000000\">\n";
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const double y = legend_top + static_cast<double>(k) * legend_row;
    // The sample stroke is raised 4 above the baseline to run beside the middle of the letters.
    out += line(frame_left, y - 4.0, frame_left + 30.0, y - 4.0,
                curve_style(lines[k].curve, lines[k].held_out) + " stroke-width=\"2\"");
    out += text(frame_left + 38.0, y, "start", lines[k].label);
  }
  out += "</g>\n</svg>\n";
  return out;
}

}  // namespace synova
