// The diagram's two forms. Lines: the thinnest drawn first, so that the strongest weights lie
// on top; the weights into a hidden layer's bias node are left out, as that node puts out 1
// whatever it is fed. Heat maps: a cell per weight, or per block of weights beyond most_cells.
#include "pictures/network_diagram.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>

#include "engine/trainer_scalar.hpp"
#include "pictures/picture_colours.hpp"
#include "pictures/svg_pieces.hpp"

namespace synova {

// Draws a network's weights as one svg element, as nodes and lines or as heat maps depending on
// the layer widths. The engine's matrices are first copied into plain vectors; network_diagram
// then asks drawn_as_lines and hands the copy to lines_diagram or heat_maps, which both read
// single weights through weight_at. mean_outputs is a separate step that runs the engine over a
// set and supplies node fills, which the line form alone uses. No state is kept here between
// calls.
network_weights weights_of(const network& n) {
  network_weights weights;
  weights.widths = n.nodes_in_layer;
  // The copy takes Rows x Cols floats from Matrix[0] on, so it relies on the rows lying one after
  // another in memory.
  for (const matrix* w : n.W)
    weights.W.emplace_back(w->Matrix[0],
                           w->Matrix[0] + static_cast<std::size_t>(w->Rows) * static_cast<std::size_t>(w->Cols));
  return weights;
}

std::vector<std::vector<double>> mean_outputs(network& n, const pair_block& set) {
  std::vector<std::vector<double>> sums;
  for (const int width : n.nodes_in_layer) sums.emplace_back(static_cast<std::size_t>(width), 0.0);
  // The input layer's width counts its bias node, which has no value in the set. With 3 input
  // nodes and 1 output a pair takes 3 - 1 + 1 = 3 floats.
  const std::size_t pair_width = static_cast<std::size_t>(n.nodes_in_layer.front() - 1 + n.nodes_in_layer.back());
  for (std::size_t p = 0; p < static_cast<std::size_t>(set.count); ++p) {
    // The pass gets a pointer to the pair's start, where the inputs lie before the targets. The
    // outputs are added up from n.X before the next pair is fed through the same network.
    forward_plain(n, set.values.data() + p * pair_width);
    for (std::size_t l = 0; l < sums.size(); ++l)
      for (std::size_t j = 0; j < sums[l].size(); ++j) sums[l][j] += static_cast<double>(n.X[l]->Matrix[j][0]);
  }
  // The set must hold at least one pair, or there is no mean to take.
  for (std::vector<double>& layer : sums)
    for (double& s : layer) s /= set.count;
  return sums;
}

// The count includes the weights into bias nodes, though those are not drawn. Both limits must
// hold: a 64 x 64 matrix has exactly 4096 weights but fails on its 64 nodes, and three matrices of
// 40 x 40 fail with 4800 weights. widths must not be empty.
bool drawn_as_lines(const std::vector<int>& widths) {
  std::size_t weights = 0;
  for (std::size_t i = 0; i + 1 < widths.size(); ++i)
    weights += static_cast<std::size_t>(widths[i]) * static_cast<std::size_t>(widths[i + 1]);
  return weights <= most_lines && *std::max_element(widths.begin(), widths.end()) <= most_nodes_in_a_column;
}

std::string svg_document(const std::string& element) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + element;
}

namespace {

constexpr double layer_gap = 200.0;
constexpr double side_margin = 80.0;
constexpr double top_margin = 56.0;
constexpr double legend_height = 120.0;
constexpr double smallest_width = 560.0;

std::string layer_name(std::size_t l, std::size_t layers) {
  if (l == 0) return "input";
  if (l + 1 == layers) return "output";
  return "hidden " + std::to_string(l);
}

// Node 0 is the bias node in every layer but the output, whose node 0 is an ordinary one.
bool is_bias(std::size_t l, int node, std::size_t layers) { return node == 0 && l + 1 < layers; }

// The row is the node in layer i + 1 that is fed, the column the node in layer i that feeds it.
// With 3 nodes in layer i, row 2 and column 1 give index 2 x 3 + 1 = 7.
float weight_at(const network_weights& nw, std::size_t i, int row, int column) {
  return nw
      .W[i][static_cast<std::size_t>(row) * static_cast<std::size_t>(nw.widths[i]) + static_cast<std::size_t>(column)];
}

std::string legend_line(double x, double y, double width, const colour& c) {
  return "<line" + attribute("x1", x) + attribute("y1", y) + attribute("x2", x + 36.0) + attribute("y2", y) +
         " stroke=\"" + hex(c) + "\"" + attribute("stroke-width", width) + "/>\n";
}

std::string lines_diagram(const network_weights& nw, const diagram_options& options) {
  const std::size_t layers = nw.widths.size();
  const int tallest = *std::max_element(nw.widths.begin(), nw.widths.end());
  // Nodes stand 48 pixels apart until the tallest column would pass 560 pixels: 12 nodes still get
  // 48, 40 nodes get 560 / 39, about 14.4. A tallest column of one node is handled apart to avoid
  // dividing by zero.
  const double spacing = tallest > 1 ? std::min(48.0, 560.0 / (tallest - 1)) : 48.0;
  // At most 0.3 of the spacing, so two neighbours cover no more than 0.6 of it and cannot touch.
  const double radius = std::min(12.0, spacing * 0.3);
  // Three layers need 160 + 400 = 560 pixels, just the smallest width. Two need 360, and the spare
  // 200 is split between the sides by left, which becomes 180.
  const double width = std::max(smallest_width, 2.0 * side_margin + layer_gap * static_cast<double>(layers - 1));
  const double left = (width - layer_gap * static_cast<double>(layers - 1)) / 2.0;
  const double bottom = top_margin + spacing * (tallest - 1);
  const double height = bottom + 40.0 + legend_height;
  const auto x_of = [&](std::size_t l) { return left + layer_gap * static_cast<double>(l); };
  // Centres shorter columns against the tallest: 3 nodes beside 5 start (5 - 3) / 2 = 1 spacing
  // lower.
  const auto y_of = [&](std::size_t l, int node) {
    return top_margin + spacing * ((tallest - nw.widths[l]) / 2.0 + node);
  };

  // Weights into bias nodes are passed over here too; a large one would otherwise thin the visible
  // lines without being seen itself.
  float largest = 0.0f;
  for (std::size_t i = 0; i + 1 < layers; ++i)
    for (int r = 0; r < nw.widths[i + 1]; ++r)
      if (!is_bias(i + 1, r, layers))
        for (int c = 0; c < nw.widths[i]; ++c) largest = std::max(largest, std::fabs(weight_at(nw, i, r, c)));
  // Each line's width in tenths of a pixel, as written.
  const auto tenths_of = [&](float w) {
    // When all drawn weights are 0 there is nothing to scale by, and each line gets the thinnest
    // width. Otherwise half the largest magnitude gives 2 + 6 x 0.5 = 5 pixels.
    const double line =
        largest > 0.0f ? thinnest_line + (widest_line - thinnest_line) * static_cast<double>(std::fabs(w) / largest)
                       : thinnest_line;
    // Whole tenths can be compared exactly, which the sorting and grouping below depend on.
    return static_cast<int>(std::lround(line * 10.0));
  };
  struct drawn {
    int tenths;
    int sign;  // 0: below 0, 1: 0, 2: above 0
    std::size_t matrix;
    int row, column;
  };
  std::vector<drawn> lines;
  for (std::size_t i = 0; i + 1 < layers; ++i)
    for (int r = 0; r < nw.widths[i + 1]; ++r) {
      // The same nodes are skipped as in the search for the largest, so no line is wider than
      // widest_line.
      if (is_bias(i + 1, r, layers)) continue;
      for (int c = 0; c < nw.widths[i]; ++c) {
        const float w = weight_at(nw, i, r, c);
        lines.push_back({tenths_of(w), w < 0.0f ? 0 : w > 0.0f ? 2 : 1, i, r, c});
      }
    }
  // The thinnest first; lines of one width and colour make one path.
  std::stable_sort(lines.begin(), lines.end(), [](const drawn& a, const drawn& b) {
    // The sign as second key brings lines of one width and colour next to each other, as the path
    // loop needs. The stable sort keeps equal lines in matrix, row and column order, so the output
    // does not depend on the sort's implementation.
    return a.tenths != b.tenths ? a.tenths < b.tenths : a.sign < b.sign;
  });
  // Indexed by drawn::sign, so the order must stay below, zero, above.
  const colour sign_colours[3] = {negative_colour, zero_colour, positive_colour};

  std::string out = svg_open(width, height, "Network of " + std::to_string(layers) + " layers, its weights");
  out += "<g font-family=\"sans-serif\" font-size=\"13\" fill=\"#000000\">\n";
  for (std::size_t l = 0; l < layers; ++l) out += label(x_of(l), 28.0, "middle", layer_name(l, layers));
  out += "</g>\n<g class=\"weights\" fill=\"none\" stroke-linecap=\"butt\">\n";
  // Each turn writes one path for a run of equal width and sign. The inner loop's test holds for
  // the first line itself, so end moves on by at least one and the loop finishes.
  for (std::size_t first = 0; first < lines.size();) {
    std::size_t end = first;
    out += "<path stroke=\"" + hex(sign_colours[lines[first].sign]) + "\"" +
           attribute("stroke-width", lines[first].tenths / 10.0) + " d=\"";
    for (; end < lines.size() && lines[end].tenths == lines[first].tenths && lines[end].sign == lines[first].sign;
         ++end) {
      const drawn& d = lines[end];
      out.append("M").append(svg_number(x_of(d.matrix))).append(" ").append(svg_number(y_of(d.matrix, d.column)));
      // A line goes from its column's node in layer matrix to its row's node in layer matrix + 1.
      out.append("L").append(svg_number(x_of(d.matrix + 1))).append(" ").append(svg_number(y_of(d.matrix + 1, d.row)));
    }
    out += "\"/>\n";
    first = end;
  }
  // Nodes come after the weights, since later elements cover earlier ones and so hide the line
  // ends at the node centres.
  out += "</g>\n<g stroke=\"#000000\" stroke-width=\"1.5\">\n";
  for (std::size_t l = 0; l < layers; ++l)
    for (int j = 0; j < nw.widths[l]; ++j) {
      // When given, mean_outputs must have an entry for each node of each layer, bias nodes
      // included, as the function of that name returns it.
      const colour fill = options.mean_outputs.empty()
                              ? white
                              : mean_output_colour(options.mean_outputs[l][static_cast<std::size_t>(j)]);
      const std::string id = " id=\"n" + std::to_string(l) + "-" + std::to_string(j) + "\"";
      if (is_bias(l, j, layers))
        out += "<rect" + id + attribute("x", x_of(l) - radius) + attribute("y", y_of(l, j) - radius) +
               attribute("width", 2.0 * radius) + attribute("height", 2.0 * radius) + " fill=\"" + hex(fill) + "\"/>\n";
      else
        out += "<circle" + id + attribute("cx", x_of(l)) + attribute("cy", y_of(l, j)) + attribute("r", radius) +
               " fill=\"" + hex(fill) + "\"/>\n";
    }
  out += "</g>\n";

  // The legend: the signs, the width scale, the bias node's mark and, with a set, the fill.
  double y = bottom + 50.0;
  // y moves down 26 pixels per legend row. With the optional fill row the last lies at bottom +
  // 128, inside the bottom + 160 of the picture's height.
  const double x = 24.0;
  out += "<g font-family=\"sans-serif\" font-size=\"12\" fill=\"#000000\">\n";
  out += legend_line(x, y, 4.0, positive_colour) + label(x + 44.0, y + 4.0, "start", "weight > 0");
  out += legend_line(x + 150.0, y, 4.0, negative_colour) + label(x + 194.0, y + 4.0, "start", "weight < 0");
  out += legend_line(x + 300.0, y, 4.0, zero_colour) + label(x + 344.0, y + 4.0, "start", "weight 0");
  y += 26.0;
  out += label(x, y + 4.0, "start", "width:");
  // The samples go through tenths_of like the real lines, giving 2, 5 and 8 pixels, or three
  // thinnest lines when all weights are 0.
  const float samples[3] = {0.0f, largest / 2.0f, largest};
  for (int s = 0; s < 3; ++s) {
    const double sx = x + 50.0 + 150.0 * s;
    out += legend_line(sx, y, tenths_of(samples[s]) / 10.0, zero_colour) +
           label(sx + 44.0, y + 4.0, "start", "|w| " + shortest_number(samples[s]));
  }
  y += 26.0;
  out += "<rect" + attribute("x", x + 12.0) + attribute("y", y - 6.0) +
         " width=\"12\" height=\"12\" fill=\"#ffffff\" stroke=\"#000000\" stroke-width=\"1.5\"/>\n";
  out += label(x + 44.0, y + 4.0, "start", "bias node: puts out 1; the weights into it are not drawn");
  if (!options.mean_outputs.empty()) {
    y += 26.0;
    out += label(x, y + 4.0, "start", "node fill, mean output over the set:");
    for (int s = 0; s <= 4; ++s) {
      const double sx = x + 230.0 + 56.0 * s;
      out += "<rect" + attribute("x", sx) + attribute("y", y - 6.0) + " width=\"12\" height=\"12\" fill=\"" +
             hex(mean_output_colour(s / 4.0)) + "\" stroke=\"#000000\"/>\n" +
             label(sx + 16.0, y + 4.0, "start", shortest_number(static_cast<float>(s) / 4.0f));
    }
  }
  out += "</g>\n</svg>\n";
  return out;
}

// About the width of a character of the 12-pixel sans-serif text.
constexpr double character_width = 7.2;

// heat_maps calls this once to measure the title and again to write it, so both calls must pass
// the same blocks. The title says "up to" because blocks at the far edges can be smaller.
std::string panel_title(const network_weights& nw, std::size_t i, int row_block, int column_block) {
  const std::size_t layers = nw.widths.size();
  std::string title = "W[" + std::to_string(i) + "]: " + layer_name(i, layers) + " (" + std::to_string(nw.widths[i]) +
                      " nodes) to " + layer_name(i + 1, layers) + " (" + std::to_string(nw.widths[i + 1]) + " nodes)";
  if (row_block * column_block > 1)
    title += ", each cell the mean of up to " + std::to_string(row_block) + " x " + std::to_string(column_block) +
             " weights";
  return title;
}

// A weight (or a block's mean) m on the diverging scale of largest magnitude `largest`, in the
// nearest of its 21 steps (tenths of the largest magnitude either way).
colour heat_colour(double m, double largest) {
  // The first test also keeps the division below from a zero divisor when all weights are 0.
  if (largest <= 0.0 || m == 0.0) return white;
  // A magnitude of 0.34 of the largest rounds to step 3, so t is 0.3; anything below 0.05 rounds
  // to step 0 and looks white like a true 0.
  const double t = std::round(std::min(std::fabs(m) / largest, 1.0) * 10.0) / 10.0;
  return mix(white, m > 0.0 ? positive_colour : negative_colour, t);
}

// Works in two rounds: the first places the panels, because svg_open needs the full width and
// height before any map is written, and the second writes them.
std::string heat_maps(const network_weights& nw, int most_cells) {
  const std::size_t layers = nw.widths.size();
  // One largest magnitude serves all matrices, so colours compare between maps. Unlike the line
  // form, it counts the weights into bias nodes, which are shown here.
  double largest = 0.0;
  for (const std::vector<float>& w : nw.W)
    for (const float v : w) largest = std::max(largest, static_cast<double>(std::fabs(v)));

  // Each map: its cells a side, the weights per cell, its place.
  struct panel {
    int rows, columns;            // the matrix
    int row_block, column_block;  // weights per cell each way
    int cell_rows, cell_columns;
    double cell;  // pixels a side
    double top;
  };
  std::vector<panel> panels;
  double y = 40.0;
  double width = smallest_width;
  for (std::size_t i = 0; i + 1 < layers; ++i) {
    panel p{};
    p.rows = nw.widths[i + 1];
    p.columns = nw.widths[i];
    // Both divisions round up. With most_cells 64, 784 rows give blocks of 13 and 61 cells, while
    // 64 rows or fewer keep one weight per cell. most_cells must be at least 1.
    p.row_block = (p.rows + most_cells - 1) / most_cells;
    p.column_block = (p.columns + most_cells - 1) / most_cells;
    p.cell_rows = (p.rows + p.row_block - 1) / p.row_block;
    p.cell_columns = (p.columns + p.column_block - 1) / p.column_block;
    // Whole pixels from 1 to 12, aiming at a longer side of 384 at most: 64 cells get 6 pixels, 20
    // cells would get 19 and are held to 12.
    p.cell = std::clamp(std::floor(384.0 / std::max(p.cell_rows, p.cell_columns)), 1.0, 12.0);
    p.top = y + 30.0;
    y = p.top + p.cell * p.cell_rows + 24.0;
    // Wide enough for the map with 24 pixels on either side, and for the title by its estimated
    // length.
    width = std::max({width, 48.0 + p.cell * p.cell_columns,
                      std::ceil(48.0 + character_width * static_cast<double>(
                                                             panel_title(nw, i, p.row_block, p.column_block).size()))});
    panels.push_back(p);
  }
  const double height = y + 70.0;
  std::string out =
      svg_open(width, height, "Network of " + std::to_string(layers) + " layers, its weights as heat maps");
  for (std::size_t i = 0; i < panels.size(); ++i) {
    const panel& p = panels[i];
    out += "<g font-family=\"sans-serif\" font-size=\"12\" fill=\"#000000\">\n" +
           label(24.0, p.top - 10.0, "start", panel_title(nw, i, p.row_block, p.column_block)) + "</g>\n";
    // Runs of one colour along each row of cells, a path per colour in the order they appear.
    std::vector<colour> colours;
    std::vector<std::string> paths;
    for (int cr = 0; cr < p.cell_rows; ++cr) {
      std::vector<colour> row;
      for (int cc = 0; cc < p.cell_columns; ++cc) {
        double sum = 0.0;
        // Counts the weights really in the block, as the last one can be short: 65 rows in blocks
        // of 2 leave 1 row. The rounded-up cell counts ensure that it is never 0.
        int count = 0;
        for (int r = cr * p.row_block; r < std::min(p.rows, (cr + 1) * p.row_block); ++r)
          for (int c = cc * p.column_block; c < std::min(p.columns, (cc + 1) * p.column_block); ++c, ++count)
            sum += static_cast<double>(weight_at(nw, i, r, c));
        // Opposite weights cancel in a mean, so a block of strong but mixed weights can look
        // white.
        row.push_back(heat_colour(sum / count, largest));
      }
      // Neighbouring cells of one colour become a single rectangle, which shortens the text; runs
      // do not reach across rows.
      for (std::size_t start = 0; start < row.size();) {
        std::size_t end = start + 1;
        while (end < row.size() && row[end] == row[start]) ++end;
        // A linear search is enough, as heat_colour has at most 21 results.
        const auto found = std::find(colours.begin(), colours.end(), row[start]);
        const std::size_t k = static_cast<std::size_t>(found - colours.begin());
        if (found == colours.end()) {
          colours.push_back(row[start]);
          paths.emplace_back();
        }
        const std::string run = svg_number(p.cell * static_cast<double>(end - start));
        paths[k].append("M").append(svg_number(24.0 + p.cell * static_cast<double>(start))).append(" ");
        // The rectangle goes right by the run, down by one cell and back left; z closes the left
        // side.
        paths[k].append(svg_number(p.top + p.cell * cr)).append("h").append(run).append("v");
        paths[k].append(svg_number(p.cell)).append("h-").append(run).append("z");
        start = end;
      }
    }
    out += "<g shape-rendering=\"crispEdges\">\n";
    for (std::size_t k = 0; k < colours.size(); ++k)
      out += "<path fill=\"" + hex(colours[k]) + "\" d=\"" + paths[k] + "\"/>\n";
    // The border lies half a pixel outside the cells and is 1 pixel larger each way, so its stroke
    // frames them without covering any.
    out += "</g>\n<rect id=\"m" + std::to_string(i) + "\" class=\"map\"" + attribute("x", 23.5) +
           attribute("y", p.top - 0.5) + attribute("width", p.cell * p.cell_columns + 1.0) +
           attribute("height", p.cell * p.cell_rows + 1.0) + " fill=\"none\" stroke=\"#000000\"/>\n";
  }
  // The scale, from the largest negative weight to the largest positive one.
  const double scale_top = y + 6.0;
  out += "<g shape-rendering=\"crispEdges\">\n";
  // The swatches go through heat_colour as the cells do, so both show the same steps. They run
  // from x 124 to 418, and the "0" at 271 is the middle of the eleventh.
  for (int s = -10; s <= 10; ++s)
    out += "<rect" + attribute("x", 124.0 + 14.0 * (s + 10)) + attribute("y", scale_top) +
           " width=\"14\" height=\"14\" fill=\"" + hex(heat_colour(largest * s / 10.0, largest)) + "\"/>\n";
  out += "</g>\n<g font-family=\"sans-serif\" font-size=\"12\" fill=\"#000000\">\n" +
         label(24.0, scale_top + 11.0, "start", "weight:") +
         label(124.0, scale_top + 32.0, "middle", shortest_number(static_cast<float>(-largest))) +
         label(124.0 + 14.0 * 10.5, scale_top + 32.0, "middle", "0") +
         label(124.0 + 14.0 * 21.0, scale_top + 32.0, "middle", shortest_number(static_cast<float>(largest))) +
         "</g>\n</svg>\n";
  return out;
}

}  // namespace

// Each form reads its own option: mean_outputs matters for lines, most_cells for heat maps.
std::string network_diagram(const network_weights& nw, const diagram_options& options) {
  return drawn_as_lines(nw.widths) ? lines_diagram(nw, options) : heat_maps(nw, options.most_cells);
}

}  // namespace synova
