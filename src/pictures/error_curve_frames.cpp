// The replay's error curve: a logarithmic pass axis from 1 to the run's last pass, an error
// axis from 0 to its largest error, both as the error plots scale them.
#include "pictures/error_curve_frames.hpp"

#include <algorithm>

#include "pictures/svg_pieces.hpp"
#include "plot/axis_scale.hpp"

namespace synova {

namespace {

// Cuts the error curve's picture into text pieces once, then joins them for any number of shown
// points. curve_pieces_of scales both axes from the whole section, writes grid, ticks, labels and
// border into the head, and turns the passes into "x,y" strings. curve_frame then concatenates
// without computing a coordinate, so the axes stay still from frame to frame. The joints fall
// inside attribute values, so the pieces make valid markup only when joined in order.
constexpr double picture_width = 520.0;
constexpr double picture_height = 300.0;
// The half coordinates centre a 1-pixel stroke on one column or row of pixels, which keeps the
// border sharp.
constexpr double frame_left = 64.5;
constexpr double frame_top = 16.5;
constexpr double frame_width = 440.0;
constexpr double frame_height = 224.0;
constexpr double frame_bottom = frame_top + frame_height;

std::string line_of(double x1, double y1, double x2, double y2) {
  return "<line" + attribute("x1", x1) + attribute("y1", y1) + attribute("x2", x2) + attribute("y2", y2) + "/>\n";
}

}  // namespace

curve_pieces curve_pieces_of(const log_section& curve) {
  // An empty section falls back to pass 1, so back() is not called on an empty vector.
  const long long last = curve.passes.empty() ? 1 : curve.passes.back();
  double largest = 0.0;
  for (const double e : curve.errors) largest = std::max(largest, e);
  const axis_scale passes = pass_axis(last, false);
  const axis_scale errors = error_axis(largest);

  curve_pieces pieces;
  std::string& out = pieces.head;
  out = svg_open(picture_width, picture_height, "Largest output error per pass");
  out += "<g stroke=\"#dddddd\" stroke-width=\"1\">\n";
  // Vertical grid lines stand at labelled ticks strictly inside the frame; those at 0 and 1 would
  // lie under the border drawn later.
  for (const axis_tick& tick : passes.ticks)
    if (!tick.label.empty() && tick.fraction > 0.0 && tick.fraction < 1.0)
      out += line_of(frame_left + tick.fraction * frame_width, frame_top, frame_left + tick.fraction * frame_width,
                     frame_bottom);
  // SVG's y grows downwards, so the error's fraction is taken off frame_bottom: 0.5 gives 240.5 -
  // 112 = 128.5.
  for (const axis_tick& tick : errors.ticks)
    if (tick.fraction > 0.0 && tick.fraction < 1.0)
      out += line_of(frame_left, frame_bottom - tick.fraction * frame_height, frame_left + frame_width,
                     frame_bottom - tick.fraction * frame_height);
  out += "</g>\n<g stroke=\"#000000\" stroke-width=\"1\">\n";
  for (const axis_tick& tick : passes.ticks) {
    const double x = frame_left + tick.fraction * frame_width;
    out += line_of(x, frame_bottom, x, frame_bottom + (tick.label.empty() ? 3.0 : 6.0));
  }
  for (const axis_tick& tick : errors.ticks)
    out += line_of(frame_left - 6.0, frame_bottom - tick.fraction * frame_height, frame_left,
                   frame_bottom - tick.fraction * frame_height);
  out += "</g>\n<g font-family=\"sans-serif\" font-size=\"12\" fill=\"#000000\">\n";
  for (const axis_tick& tick : passes.ticks)
    if (!tick.label.empty())
      out += label(frame_left + tick.fraction * frame_width, frame_bottom + 19.0, "middle", tick.label);
  for (const axis_tick& tick : errors.ticks)
    out += label(frame_left - 9.0, frame_bottom - tick.fraction * frame_height + 4.0, "end", tick.label);
  out += label(frame_left + frame_width / 2.0, frame_bottom + 40.0, "middle", "pass (logarithmic scale)");
  out += "<text transform=\"translate(16," + svg_number(frame_top + frame_height / 2.0) +
         ") rotate(-90)\" text-anchor=\"middle\">largest output error</text>\n</g>\n";
  out += "<rect" + attribute("x", frame_left) + attribute("y", frame_top) + attribute("width", frame_width) +
         attribute("height", frame_height) + " fill=\"none\" stroke=\"#000000\" stroke-width=\"1\"/>\n";
  out +=
      "<polyline class=\"curve\" fill=\"none\" stroke=\"#332288\" stroke-width=\"2\" stroke-linejoin=\"round\" "
      "points=\"";

  // errors is read at the index of passes, so it needs at least as many entries. A fraction of 0
  // on both axes gives x 64.5 and y 240.5, the frame's lower left corner.
  for (std::size_t i = 0; i < curve.passes.size(); ++i)
    pieces.points.push_back(
        svg_number(frame_left + passes.fraction(static_cast<double>(curve.passes[i])) * frame_width) + "," +
        svg_number(frame_bottom - errors.fraction(curve.errors[i]) * frame_height));
  pieces.middle = "\"/>\n<circle class=\"now\" cx=\"";
  pieces.tail = "\" r=\"4\" fill=\"#cc6677\"/>\n</svg>\n";
  return pieces;
}

// shown must not exceed pieces.points.size(), as the points are indexed directly.
std::string curve_frame(const curve_pieces& pieces, std::size_t shown) {
  std::string out = pieces.head;
  for (std::size_t i = 0; i < shown; ++i) {
    if (i != 0) out += ' ';
    out += pieces.points[i];
  }
  out += pieces.middle;
  if (shown == 0) {
    out += "-10\" cy=\"-10";
  } else {
    const std::string& last = pieces.points[shown - 1];
    // The dot reuses the last point's own text, split at its comma, so it sits exactly on the end
    // of the line.
    const std::size_t comma = last.find(',');
    out.append(last, 0, comma).append("\" cy=\"").append(last, comma + 1);
  }
  out += pieces.tail;
  return out;
}

}  // namespace synova
