// The regions as a few paths, one per colour, each a run of cells of that colour along a row
// of the grid: on whole pixels, so that every cell shows its colour exactly.
#include "pictures/decision_regions.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <vector>

#include "engine/trainer_scalar.hpp"
#include "pictures/picture_colours.hpp"
#include "pictures/svg_pieces.hpp"

namespace synova {

namespace {

// The margins left of and above the grid, in pixels. The left one holds the tick labels and the
// turned axis title; every position in the picture is counted from these two.
constexpr double plot_left = 64.0;
constexpr double plot_top = 24.0;

// Three significant digits: enough for an axis.
std::string tick_label(double value) {
  char buffer[32];
  // The comparison turns negative zero into plain zero, so no tick reads "-0". Otherwise 0.12345
  // gives "0.123" and 1234.5 gives "1.23e+03".
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value == 0.0 ? 0.0 : value, std::chars_format::general, 3);
  // If the conversion fails the label is empty rather than made of unwritten bytes.
  return std::string(buffer, ec == std::errc() ? end : buffer);
}

// The index of the largest value, the first one on a tie: 0.2, 0.7, 0.7 gives 1. Needs at least
// one value.
std::size_t largest_of(const float* values, int count) {
  return static_cast<std::size_t>(std::max_element(values, values + count) - values);
}

// A single output is coloured by its value, and region then makes no difference. Several outputs
// are coloured by the index of the largest, with one set of colours for the cells and another for
// the pairs drawn over them.
colour colour_of(const float* outputs, int count, bool region) {
  if (count == 1) return output_colour(outputs[0]);
  const std::size_t c = largest_of(outputs, count);
  return region ? class_region_colour(c) : class_colour(c);
}

}  // namespace

// The smallest rectangle that holds the inputs of every pair. The values lie pair after pair, two
// inputs and then the targets: with one target a pair takes 3 values, and pair 2 starts at index
// 6.
plane_range range_of(const pair_block* set, int targets) {
  plane_range range;
  // Without pairs the default range serves; reading the first pair below would be out of bounds.
  if (set == nullptr || set->count == 0) return range;
  const std::size_t width = static_cast<std::size_t>(2 + targets);
  double low[2] = {static_cast<double>(set->values[0]), static_cast<double>(set->values[1])};
  double high[2] = {low[0], low[1]};
  for (std::size_t p = 0; p < static_cast<std::size_t>(set->count); ++p)
    for (std::size_t k = 0; k < 2; ++k) {
      const double v = static_cast<double>(set->values[p * width + k]);
      low[k] = std::min(low[k], v);
      high[k] = std::max(high[k], v);
    }
  // A side of no length would make the scaling of the pairs divide by zero. If every pair has 3 as
  // its first input, that side becomes 2.5 to 3.5.
  for (std::size_t k = 0; k < 2; ++k)
    if (high[k] == low[k]) {
      low[k] -= 0.5;
      high[k] += 0.5;
    }
  return {low[0], high[0], low[1], high[1]};
}

// Samples at the middle of a cell, not its edge: over 0 to 1 in 4 cells, cell 0 gives 0.125 and
// cell 3 gives 0.875. With the bounds swapped it counts from the high end down.
float cell_middle(double low, double high, int i, int cells) {
  return static_cast<float>(low + (high - low) * (i + 0.5) / cells);
}

// The network must take exactly two inputs, as each forward pass gets an array of two. The set may
// be null: the default range is then drawn, without circles.
std::string decision_regions(network& n, const pair_block* set, const region_settings& settings) {
  const int outputs = n.nodes_in_layer.back();
  const plane_range range = range_of(set, outputs);
  const int cells = settings.cells;
  const double size = cells * settings.cell_size;
  const double width = plot_left + size + 24.0;
  // Beyond the palette's nine colours a line of the legend says that they come round again.
  const int palette_size = 9;
  const double height = plot_top + size + 96.0 + (outputs > palette_size ? 18.0 : 0.0);

  // Runs of one colour along each row, gathered per colour in the order colours first appear.
  std::vector<colour> colours;
  // Runs parallel to colours: paths[c] collects the cells painted in colours[c], so both must grow
  // together.
  std::vector<std::string> paths;
  std::vector<colour> row(static_cast<std::size_t>(cells));
  for (int j = 0; j < cells; ++j) {
    // The bounds are passed high first because SVG's y axis points down: row 0, at the top, shows
    // the largest second input.
    const float y = cell_middle(range.y1, range.y0, j, cells);
    for (int i = 0; i < cells; ++i) {
      const float inputs[2] = {cell_middle(range.x0, range.x1, i, cells), y};
      row[static_cast<std::size_t>(i)] = colour_of(forward_plain(n, inputs), outputs, true);
    }
    // Goes from run to run, not cell to cell: i jumps to the end of each run, which is at least
    // one cell long, so the loop always advances.
    for (int i = 0; i < cells;) {
      int end = i + 1;
      while (end < cells && row[static_cast<std::size_t>(end)] == row[static_cast<std::size_t>(i)]) ++end;
      const auto found = std::find(colours.begin(), colours.end(), row[static_cast<std::size_t>(i)]);
      const std::size_t c = static_cast<std::size_t>(found - colours.begin());
      if (found == colours.end()) {
        colours.push_back(row[static_cast<std::size_t>(i)]);
        paths.emplace_back();
      }
      const std::string run = svg_number((end - i) * settings.cell_size);
      // Draws the run as a closed rectangle: move to its corner, right, down, back left, close.
      // Two cells of 4 pixels at the top left give "M64 24h8v4h-8z".
      paths[c].append("M").append(svg_number(plot_left + i * settings.cell_size)).append(" ");
      paths[c].append(svg_number(plot_top + j * settings.cell_size)).append("h").append(run).append("v");
      paths[c].append(svg_number(settings.cell_size)).append("h-").append(run).append("z");
      i = end;
    }
  }

  std::string out = svg_open(width, height, "Decision regions of the network over its two inputs");
  // Turns off edge smoothing, which could leave pale seams between neighbouring cells.
  out += "<g shape-rendering=\"crispEdges\">\n";
  for (std::size_t c = 0; c < colours.size(); ++c)
    out += "<path fill=\"" + hex(colours[c]) + "\" d=\"" + paths[c] + "\"/>\n";
  // Half a pixel outside the grid, so that the one-pixel stroke fills the pixel next to the cells,
  // from 63 to 64 on the left, and covers none of them.
  out += "</g>\n<rect class=\"frame\"" + attribute("x", plot_left - 0.5) + attribute("y", plot_top - 0.5) +
         attribute("width", size + 1.0) + attribute("height", size + 1.0) + " fill=\"none\" stroke=\"#000000\"/>\n";

  out += "<g stroke=\"#000000\">\n";
  // Five ticks on each axis, at the quarters of the plot; the labels below use the same steps.
  for (int t = 0; t <= 4; ++t) {
    const double x = plot_left + size * t / 4.0;
    const double y = plot_top + size * t / 4.0;
    out += "<line" + attribute("x1", x) + attribute("y1", plot_top + size) + attribute("x2", x) +
           attribute("y2", plot_top + size + 5.0) + "/>\n";
    out += "<line" + attribute("x1", plot_left - 5.0) + attribute("y1", y) + attribute("x2", plot_left) +
           attribute("y2", y) + "/>\n";
  }
  out += "</g>\n<g font-family=\"sans-serif\" font-size=\"12\" fill=\"#000000\">\n";
  for (int t = 0; t <= 4; ++t) {
    out += label(plot_left + size * t / 4.0, plot_top + size + 18.0, "middle",
                 tick_label(range.x0 + (range.x1 - range.x0) * t / 4.0));
    // Subtracts from the top value, as the position moves down the picture: t = 0 labels y1 and t
    // = 4 labels y0.
    out += label(plot_left - 8.0, plot_top + size * t / 4.0 + 4.0, "end",
                 tick_label(range.y1 - (range.y1 - range.y0) * t / 4.0));
  }
  out += label(plot_left + size / 2.0, plot_top + size + 36.0, "middle", "input 1");
  out += "<text transform=\"translate(14," + svg_number(plot_top + size / 2.0) +
         ") rotate(-90)\" text-anchor=\"middle\">input 2</text>\n";

  // The legend: the output scale's bands, or each class's colour.
  const double legend_y = plot_top + size + 56.0;
  if (outputs == 1) {
    out += label(8.0, legend_y + 10.0, "start", "output:");
    out += "</g>\n<g shape-rendering=\"crispEdges\">\n";
    // Each band is painted in the colour of its middle value, which keeps clear of the boundaries
    // between bands.
    for (int b = 0; b < output_bands; ++b)
      out += "<rect" + attribute("x", plot_left + 10.0 * b) + attribute("y", legend_y) +
             " width=\"10\" height=\"12\" fill=\"" + hex(output_colour((static_cast<float>(b) + 0.5f) / output_bands)) +
             "\"/>\n";
    out += "</g>\n<g font-family=\"sans-serif\" font-size=\"12\" fill=\"#000000\">\n";
    // These stand 0, 100 and 200 pixels along, so they match the ends of the scale only while
    // output_bands times 10 pixels makes 200.
    for (int t = 0; t <= 2; ++t)
      out += label(plot_left + 100.0 * t, legend_y + 28.0, "middle", t == 0 ? "0" : t == 1 ? "0.5" : "1");
  } else {
    out += label(8.0, legend_y + 10.0, "start", "largest:");
    // Five entries to a row, so at most two rows: c = 6 lands in the second column of the second
    // row, at x = 124 and 18 pixels down.
    for (int c = 0; c < outputs && c < palette_size; ++c) {
      const double x = plot_left + 60.0 * (c % 5);
      const double y = legend_y + 18.0 * (c / 5);
      out += "<rect" + attribute("x", x) + attribute("y", y) + " width=\"12\" height=\"12\" fill=\"" +
             hex(class_region_colour(static_cast<std::size_t>(c))) + "\" stroke=\"#000000\"/>\n";
      out += label(x + 16.0, y + 10.0, "start", "out " + std::to_string(c + 1));
    }
    // This line stands 102 pixels below the plot, past the usual 96; the 18 added to the height
    // above make room for it. Both conditions must stay the same.
    if (outputs > palette_size)
      out += label(plot_left, legend_y + 46.0, "start",
                   "out " + std::to_string(palette_size + 1) + " to out " + std::to_string(outputs) +
                       ": these colours again, out " + std::to_string(palette_size + 1) + " as out 1, and so on");
  }
  out += "</g>\n";

  // Drawn last, so the circles lie on top of the regions.
  if (set != nullptr) {
    const std::size_t pair_width = static_cast<std::size_t>(2 + outputs);
    out += "<g stroke=\"#000000\" stroke-width=\"1.5\">\n";
    for (std::size_t p = 0; p < static_cast<std::size_t>(set->count); ++p) {
      const float* pair = set->values.data() + p * pair_width;
      // The range was taken from this same set, so each centre falls within the plot, and the
      // widening in range_of keeps the divisor from being zero.
      const double x = plot_left + (static_cast<double>(pair[0]) - range.x0) / (range.x1 - range.x0) * size;
      const double y = plot_top + (range.y1 - static_cast<double>(pair[1])) / (range.y1 - range.y0) * size;
      // The fill comes from the pair's targets, which follow its two inputs, while the cell
      // beneath shows what the network answers: a circle that does not match its surroundings
      // marks a pair the network gets wrong.
      out += "<circle class=\"pair\"" + attribute("cx", x) + attribute("cy", y) + " r=\"5\" fill=\"" +
             hex(colour_of(pair + 2, outputs, false)) + "\"/>\n";
    }
    out += "</g>\n";
  }
  out += "</svg>\n";
  return out;
}

}  // namespace synova
