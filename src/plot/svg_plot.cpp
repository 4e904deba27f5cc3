// The SVG writer: a frame of fixed size with the axes around it, the curves inside, and the
// legend below, one row per curve. A curve keeps at most four points per pixel column (the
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
// Baseline of the first legend row, at 482.5. The 62 units below the frame hold the tick labels,
// 19 below it, and the pass axis title, 40 below it.
constexpr double legend_top = frame_bottom + 62.0;
constexpr double legend_row = 20.0;
constexpr double smallest_width = 800.0;
// About the width of a character of the 12-pixel sans-serif legend text.
constexpr double character_width = 7.2;

const char* const dash_patterns[3] = {"", "8 4", "2 3"};

struct point {
  double x;
  double y;
};

std::string attribute(const char* name, double value) {
  return std::string(" ") + name + "=\"" + svg_number(value) + "\"";
}

// The style is written as it stands, so it must be ready-made attributes. It is empty where the
// enclosing group already sets the stroke.
std::string line(double x1, double y1, double x2, double y2, const std::string& style) {
  return "<line" + attribute("x1", x1) + attribute("y1", y1) + attribute("x2", x2) + attribute("y2", y2) + " " +
         style + "/>\n";
}

// The content is escaped here, so callers pass raw text; escaping it beforehand would show the
// entities themselves. The y coordinate is the text's baseline, not its middle.
std::string text(double x, double y, const char* anchor, const std::string& content) {
  return "<text" + attribute("x", x) + attribute("y", y) + " text-anchor=\"" + anchor + "\">" + xml_text(content) +
         "</text>\n";
}

std::string curve_style(std::size_t index) {
  std::string style = std::string("stroke=\"") + plot_palette[index % 9] + "\"";
  // The pattern changes after each full round of nine colours: curve 8 is solid, curve 9 takes the
  // first colour with "8 4", curve 18 the same colour with "2 3", and curve 27 looks like curve 0
  // again.
  const char* dashes = dash_patterns[index / 9 % 3];
  if (*dashes != '\0') style += std::string(" stroke-dasharray=\"") + dashes + "\"";
  return style;
}

// The points of a section in picture coordinates, thinned to at most four per pixel column
// and without repeats at the picture's resolution.
std::vector<point> curve_points(const log_section& section, const axis_scale& passes, const axis_scale& errors) {
  std::vector<point> all;
  all.reserve(section.passes.size());
  // The errors are read by the index of the passes, so a section needs at least as many errors as
  // passes. SVG's y grows downwards, hence the subtraction from the bottom of the frame.
  for (std::size_t i = 0; i < section.passes.size(); ++i)
    all.push_back({frame_left + passes.fraction(static_cast<double>(section.passes[i])) * frame_width,
                   frame_bottom - errors.fraction(section.errors[i]) * frame_height});

  std::vector<point> kept;
  // Compares at the tenth of a unit that svg_number writes, so a point that would print the same
  // as the one before is dropped: x of 100.01 and 100.04 both give 1000. Only the last kept point
  // is compared, so a curve may still return to an earlier place.
  auto keep = [&](const point& p) {
    const auto tenths = [](double v) { return std::round(v * 10.0); };
    if (kept.empty() || tenths(kept.back().x) != tenths(p.x) || tenths(kept.back().y) != tenths(p.y))
      kept.push_back(p);
  };
  std::size_t first = 0;
  // Each round takes one run of neighbouring points in the same pixel column. The passes must
  // ascend for a column to form a single run. For fractions from 0 to 1 the columns are 72 to 772,
  // so a curve keeps at most 701 * 4 = 2804 points.
  while (first < all.size()) {
    const double column = std::floor(all[first].x);
    std::size_t last = first;
    std::size_t low = first;
    std::size_t high = first;
    while (last + 1 < all.size() && std::floor(all[last + 1].x) == column) {
      ++last;
      // The lowest point in the picture has the largest y. Of equal points the earlier one stays,
      // as the comparisons are strict.
      if (all[last].y > all[low].y) low = last;
      if (all[last].y < all[high].y) high = last;
    }
    // Sorting the two extremes by index keeps the line running forwards: a column of points 10 to
    // 50 with its lowest at 40 and highest at 20 gives 10, 20, 40, 50. Where these coincide, as in
    // a column of one point, keep drops the repeats.
    std::size_t order[4] = {first, std::min(low, high), std::max(low, high), last};
    for (const std::size_t i : order) keep(all[i]);
    first = last + 1;
  }
  return kept;
}

std::string axes(const axis_scale& passes, const axis_scale& errors) {
  std::string out = "<g stroke=\"#dddddd\" stroke-width=\"1\">\n";
  for (const axis_tick& tick : passes.ticks) {
    // Grid lines at either end would lie under the frame, and ticks without a label get only the
    // short mark drawn further down.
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
    out += line(x, frame_bottom, x, frame_bottom + (tick.label.empty() ? 3.0 : 6.0), "");
  }
  for (const axis_tick& tick : errors.ticks) {
    const double y = frame_bottom - tick.fraction * frame_height;
    out += line(frame_left - 6.0, y, frame_left, y, "");
  }
  out += "</g>\n<g font-family=\"sans-serif\" font-size=\"12\" fill=\"#000000\">\n";
  for (const axis_tick& tick : passes.ticks)
    if (!tick.label.empty()) out += text(frame_left + tick.fraction * frame_width, frame_bottom + 19.0, "middle", tick.label);
  for (const axis_tick& tick : errors.ticks)
    out += text(frame_left - 9.0, frame_bottom - tick.fraction * frame_height + 4.0, "end", tick.label);
  out += text(frame_left + frame_width / 2.0, frame_bottom + 40.0, "middle",
              passes.logarithmic ? "pass (logarithmic scale)" : "pass");
  // Written out because text() takes no transform. The move comes before the rotation, so the
  // title turns about its own middle at (16, 220.5), halfway up the frame.
  out += "<text transform=\"translate(16," + svg_number(frame_top + frame_height / 2.0) +
         ") rotate(-90)\" text-anchor=\"middle\">largest output error</text>\n</g>\n";
  return out;
}

}  // namespace

std::string plot_svg(const std::vector<plot_curve>& curves, const plot_settings& settings) {
  long long largest_pass = 0;
  // Starting from the tolerance makes the error axis reach it even when every error is smaller.
  double largest_error = static_cast<double>(settings.tolerance.value_or(0.0f));
  std::size_t longest_label = 0;
  for (const plot_curve& curve : curves) {
    const log_section& section = *curve.section;
    // Only the last pass is looked at, which relies on the passes ascending.
    if (!section.passes.empty()) largest_pass = std::max(largest_pass, section.passes.back());
    // A NaN error leaves the maximum as it was, because its comparison is false.
    for (const double e : section.errors) largest_error = std::max(largest_error, e);
    longest_label = std::max(longest_label, shown_characters(curve.label));
  }
  const axis_scale passes = pass_axis(largest_pass, settings.linear);
  const axis_scale errors = error_axis(largest_error);

  // The legend text starts 38 units right of the frame's left edge and gets a margin of 16. Labels
  // of up to 93 characters fit the smallest width; 94 need 803.3, rounded up to 804.
  const double width =
      std::max(smallest_width, std::ceil(frame_left + 38.0 + static_cast<double>(longest_label) * character_width + 16.0));
  const double height = std::ceil(legend_top + static_cast<double>(curves.size()) * legend_row + 4.0);
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\"" +
                    attribute("width", width) + attribute("height", height) + " viewBox=\"0 0 " + svg_number(width) +
                    " " + svg_number(height) + "\">\n<title>Largest output error per pass</title>\n";
  out += "<rect x=\"0\" y=\"0\"" + attribute("width", width) + attribute("height", height) + " fill=\"#ffffff\"/>\n";
  // Later elements paint over earlier ones, so the order is grid, frame, tolerance line, curves.
  out += axes(passes, errors);
  out += "<rect class=\"frame\"" + attribute("x", frame_left) + attribute("y", frame_top) +
         attribute("width", frame_width) + attribute("height", frame_height) +
         " fill=\"none\" stroke=\"#000000\" stroke-width=\"1\"/>\n";

  // Tests whether a tolerance was given, not its value, so a tolerance of 0 is drawn too.
  if (settings.tolerance) {
    const double y = frame_bottom - errors.fraction(static_cast<double>(*settings.tolerance)) * frame_height;
    out += line(frame_left, y, frame_right, y,
                "class=\"tolerance\" stroke=\"#000000\" stroke-width=\"1.5\" stroke-dasharray=\"6 4\"");
    out += "<g font-family=\"sans-serif\" font-size=\"11\" fill=\"#000000\">\n" +
           text(frame_right - 4.0, y - 5.0, "end", "tolerance " + shortest_number(*settings.tolerance)) + "</g>\n";
  }

  out += "<g fill=\"none\" stroke-width=\"2\" stroke-linejoin=\"round\" stroke-linecap=\"round\">\n";
  for (std::size_t c = 0; c < curves.size(); ++c) {
    const std::vector<point> points = curve_points(*curves[c].section, passes, errors);
    // An empty curve is skipped but keeps its index, so the colours of the others still match the
    // legend, where it has its row.
    if (points.empty()) continue;
    // A polyline of one point paints nothing, so a dot stands in. This also happens when a longer
    // curve thins down to one point.
    if (points.size() == 1) {
      out += "<circle class=\"curve\"" + attribute("cx", points[0].x) + attribute("cy", points[0].y) +
             " r=\"2.5\" fill=\"" + plot_palette[c % 9] + "\" " + curve_style(c) + "/>\n";
      continue;
    }
    out += "<polyline class=\"curve\" " + curve_style(c) + " points=\"";
    for (std::size_t i = 0; i < points.size(); ++i) {
      if (i != 0) out += ' ';
      out += svg_number(points[i].x) + "," + svg_number(points[i].y);
    }
    out += "\"/>\n";
  }
  out += "</g>\n";

  out += "<g font-family=\"sans-serif\" font-size=\"12\" fill=\"#000000\">\n";
  for (std::size_t c = 0; c < curves.size(); ++c) {
    const double y = legend_top + static_cast<double>(c) * legend_row;
    // The sample is raised by 4 from the baseline to run through the middle of the text. It sets
    // its own width because this group has none.
    out += line(frame_left, y - 4.0, frame_left + 30.0, y - 4.0, curve_style(c) + " stroke-width=\"2\"");
    out += text(frame_left + 38.0, y, "start", curves[c].label);
  }
  out += "</g>\n</svg>\n";
  return out;
}

}  // namespace synova
