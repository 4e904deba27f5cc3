// The network's diagram as a viewer shows it: well-formed SVG rendered by rsvg-convert, each
// weight (but those into a bias node) a line between its two nodes, as wide as its magnitude says and, where no other line
// or node covers it, of its sign's colour; nodes filled by the mean output the test computes;
// a large network as heat maps whose cells have their weight's colour.
#include "pictures/network_diagram.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/network_builder.hpp"
#include "support/rendered_svg.hpp"
#include "support/temp_dir.hpp"
#include "support/textbook_forward.hpp"
#include "support/xml_tree.hpp"

namespace synova::test {
namespace {

const rgb blue = colour("#0072b2");        // a weight above 0
const rgb vermillion = colour("#d55e00");  // below 0
const rgb grey = colour("#999999");        // exactly 0

rgb sign_of(float w) { return w > 0.0f ? blue : w < 0.0f ? vermillion : grey; }

// a + (b - a) x t per channel, to the nearest whole.
rgb blend(const rgb& a, const rgb& b, double t) {
  const auto channel = [t](int x, int y) { return static_cast<std::uint8_t>(std::lround(x + (y - x) * t)); };
  return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b)};
}

// An element's id: "w0-1-2" (W[0] row 1 column 2), "n1-2" (layer 1 node 2).
std::string id_of(const char* kind, std::initializer_list<std::size_t> parts) {
  std::string id = kind;
  for (const std::size_t p : parts) id.append(id.size() == 1 ? "" : "-").append(std::to_string(p));
  return id;
}

double number(const xml_element& e, const std::string& name) { return std::stod(e.attribute(name)); }

struct segment {
  double x1, y1, x2, y2, half_width;
};

// The distance from (px, py) to the segment's centre line.
double distance(const segment& s, double px, double py) {
  const double dx = s.x2 - s.x1, dy = s.y2 - s.y1;
  const double t = std::clamp(((px - s.x1) * dx + (py - s.y1) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(px - (s.x1 + t * dx), py - (s.y1 + t * dy));
}

struct drawing {
  std::string svg;
  xml_element root;
  image picture;
};

// The picture written, parsed and rendered; fails the test on any fault.
std::optional<drawing> draw(const temp_dir& dir, const network_weights& weights, const diagram_options& options = {}) {
  drawing d;
  d.svg = svg_document(network_diagram(weights, options));
  std::string error;
  std::optional<xml_element> root = parse_xml(d.svg, error);
  if (!root) {
    ADD_FAILURE() << error;
    return std::nullopt;
  }
  d.root = *root;
  dir.write("net.svg", d.svg);
  std::optional<image> picture = render_svg(dir.file("net.svg"));
  if (!picture) return std::nullopt;
  d.picture = *picture;
  return d;
}

// A 2-3-2 network of every sign, 0 and -0 among them; the first row of W[0] feeds the hidden
// bias node.
const network_weights mixed = {{3, 3, 2},
                               {{0.5f, -0.25f, 0.75f, 1.5f, -3.0f, 0.0f, -2.0f, 2.5f, -0.0f},
                                {1.0f, -4.0f, 3.5f, -1.25f, 0.25f, 4.0f}}};

// A line of the picture: where it runs, how wide and in which colour.
struct drawn_line {
  segment at;
  rgb stroke;
};

// The lines of the weights' paths: "M x1 y1 L x2 y2" each.
std::vector<drawn_line> weight_lines(const xml_element& root) {
  std::vector<drawn_line> lines;
  for (const xml_element* g : root.find_all("g")) {
    if (g->attribute("class") != "weights") continue;
    for (const xml_element& path : g->children) {
      const double width = number(path, "stroke-width");
      const std::string d = path.attribute("d");
      for (std::size_t at = d.find('M'); at != std::string::npos; at = d.find('M', at + 1)) {
        segment s{};
        EXPECT_EQ(std::sscanf(d.c_str() + at, "M%lf %lfL%lf %lf", &s.x1, &s.y1, &s.x2, &s.y2), 4) << d.substr(at, 40);
        s.half_width = width / 2;
        lines.push_back({s, colour(path.attribute("stroke"))});
      }
    }
  }
  return lines;
}

TEST(NetworkDiagram, EachWeightIsALineBetweenItsNodesAsWideAndColouredAsItSays) {
  temp_dir dir;
  const std::optional<drawing> d = draw(dir, mixed);
  ASSERT_TRUE(d);
  std::map<std::string, const xml_element*> nodes_by_id;
  for (const char* kind : {"circle", "rect"})
    for (const xml_element* e : d->root.find_all(kind))
      if (!e->attribute("id").empty()) nodes_by_id[e->attribute("id")] = e;
  const auto centre = [&](std::size_t l, int j) -> std::pair<double, double> {
    const xml_element* node = nodes_by_id.at(id_of("n", {l, static_cast<std::size_t>(j)}));
    if (node->name == "circle") return {number(*node, "cx"), number(*node, "cy")};
    return {number(*node, "x") + number(*node, "width") / 2, number(*node, "y") + number(*node, "height") / 2};
  };
  const float largest = 4.0f;  // the largest magnitude drawn
  const std::vector<drawn_line> lines = weight_lines(d->root);
  // The weights into the hidden bias node are not drawn.
  ASSERT_EQ(lines.size(), 12u);

  std::vector<std::pair<double, double>> nodes;
  for (std::size_t l = 0; l < 3; ++l)
    for (int j = 0; j < mixed.widths[l]; ++j) nodes.push_back(centre(l, j));
  std::size_t matched = 0;
  for (std::size_t i = 0; i < 2; ++i)
    for (int r = i == 0 ? 1 : 0; r < mixed.widths[i + 1]; ++r)
      for (int c = 0; c < mixed.widths[i]; ++c) {
        const std::string id = id_of("w", {i, static_cast<std::size_t>(r), static_cast<std::size_t>(c)});
        SCOPED_TRACE(id);
        const float w = mixed.W[i][static_cast<std::size_t>(r * mixed.widths[i] + c)];
        const std::pair<double, double> from = centre(i, c), to = centre(i + 1, r);
        const auto found = std::find_if(lines.begin(), lines.end(), [&](const drawn_line& l) {
          return l.at.x1 == from.first && l.at.y1 == from.second && l.at.x2 == to.first && l.at.y2 == to.second;
        });
        ASSERT_NE(found, lines.end()) << "no line from node " << c << " of layer " << i << " to node " << r;
        ++matched;
        const segment& s = found->at;
        EXPECT_NEAR(2 * s.half_width, 2.0 + 6.0 * static_cast<double>(std::fabs(w) / largest), 0.051);
        EXPECT_EQ(found->stroke, sign_of(w));

        // Pixels wholly inside the line and clear of every other line and every node show the
        // sign's colour.
        int checked = 0;
        for (double t = 0.1; t <= 0.9; t += 0.002) {
          const int px = static_cast<int>(std::floor(s.x1 + t * (s.x2 - s.x1)));
          const int py = static_cast<int>(std::floor(s.y1 + t * (s.y2 - s.y1)));
          const double cx = px + 0.5, cy = py + 0.5;
          bool inside = true;
          for (const double corner_x : {cx - 0.5, cx + 0.5})
            for (const double corner_y : {cy - 0.5, cy + 0.5})
              if (distance(s, corner_x, corner_y) > s.half_width + 1e-9) inside = false;
          if (!inside) continue;
          bool clear = true;
          for (const drawn_line& other : lines)
            if (&other != &*found && distance(other.at, cx, cy) < other.at.half_width + 1.5) clear = false;
          for (const auto& [nx, ny] : nodes)
            if (std::hypot(cx - nx, cy - ny) < 12.0 * 1.42 + 2.0) clear = false;
          if (!clear) continue;
          EXPECT_EQ(d->picture.at(px, py), sign_of(w)) << "at " << px << "," << py;
          ++checked;
        }
        EXPECT_GT(checked, 10) << "no clear stretch of the line to look at";
      }
  EXPECT_EQ(matched, lines.size());
}

// Each node is filled by its mean output over the set, from white at 0 to #1a1a1a at 1.
TEST(NetworkDiagram, NodesShowTheirMeanOutputOverTheSet) {
  const std::vector<float> pairs = {0, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0, 0.5f, 0.25f, 1, 0};
  scoped_network net({3, 3, 2}, mixed.W);
  pair_block set{pairs, 4, {}};
  const std::vector<std::vector<double>> means = mean_outputs(net.get(), set);

  std::vector<std::vector<double>> expected = {{0, 0, 0}, {0, 0, 0}, {0, 0}};
  for (int p = 0; p < 4; ++p) {
    const textbook_pass pass = textbook_forward({3, 3, 2}, mixed.W, {pairs[static_cast<std::size_t>(p) * 4], pairs[static_cast<std::size_t>(p) * 4 + 1]});
    for (std::size_t l = 0; l < 3; ++l)
      for (std::size_t j = 0; j < expected[l].size(); ++j) expected[l][j] += static_cast<double>(pass.out[l][j]);
  }
  for (auto& layer : expected)
    for (double& m : layer) m /= 4;
  EXPECT_EQ(means, expected);

  temp_dir dir;
  const std::optional<drawing> d = draw(dir, mixed, {means});
  ASSERT_TRUE(d);
  for (std::size_t l = 0; l < 3; ++l)
    for (std::size_t j = 0; j < expected[l].size(); ++j) {
      const std::string id = id_of("n", {l, j});
      SCOPED_TRACE(id);
      for (const char* kind : {"circle", "rect"})
        for (const xml_element* e : d->root.find_all(kind)) {
          if (e->attribute("id") != id) continue;
          const double x = kind[0] == 'c' ? number(*e, "cx") : number(*e, "x") + number(*e, "width") / 2;
          const double y = kind[0] == 'c' ? number(*e, "cy") : number(*e, "y") + number(*e, "height") / 2;
          EXPECT_EQ(d->picture.at(static_cast<int>(x), static_cast<int>(y)),
                    blend(colour("#ffffff"), colour("#1a1a1a"), std::clamp(expected[l][j], 0.0, 1.0)));
        }
    }
}

// Beyond 40 nodes in a layer the weights are heat maps: white at 0, the sign's colour at the
// largest magnitude, in steps of a tenth; beyond 64 rows or columns, a cell is the mean of a
// block of weights.
TEST(NetworkDiagram, ALargeNetworkIsAHeatMapPerMatrixWithEachCellItsWeightsColour) {
  struct heat_case {
    const char* comment;
    std::vector<int> widths;
    int row_block;  // rows per cell of W[0]
  };
  const heat_case cases[] = {
      {"a cell per weight", {3, 50, 2}, 1},
      {"a cell per two rows of W[0]", {3, 100, 2}, 2},
  };
  for (const heat_case& c : cases) {
    SCOPED_TRACE(c.comment);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    network_weights weights{c.widths, {}};
    float largest = 0.0f;
    for (std::size_t i = 0; i + 1 < c.widths.size(); ++i) {
      weights.W.emplace_back(static_cast<std::size_t>(c.widths[i] * c.widths[i + 1]));
      for (float& w : weights.W.back()) largest = std::max(largest, std::fabs(w = value(rng)));
    }
    ASSERT_FALSE(drawn_as_lines(c.widths));
    temp_dir dir;
    const std::optional<drawing> d = draw(dir, weights);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->root.find_all("line").empty());
    const std::vector<const xml_element*> rects = d->root.find_all("rect");
    const auto map = std::find_if(rects.begin(), rects.end(), [](const xml_element* e) { return e->attribute("id") == "m0"; });
    ASSERT_NE(map, rects.end());
    const int columns = c.widths[0], cell_rows = c.widths[1] / c.row_block;
    const double left = number(**map, "x") + 0.5, top = number(**map, "y") + 0.5;
    const double cell = (number(**map, "width") - 1.0) / columns;
    EXPECT_EQ(cell, (number(**map, "height") - 1.0) / cell_rows);
    for (int cr = 0; cr < cell_rows; ++cr)
      for (int cc = 0; cc < columns; ++cc) {
        double sum = 0.0;
        for (int r = cr * c.row_block; r < (cr + 1) * c.row_block; ++r)
          sum += static_cast<double>(weights.W[0][static_cast<std::size_t>(r * columns + cc)]);
        const double mean = sum / c.row_block;
        // The scale's nearest step: tenths of the largest magnitude.
        const double step = std::round(std::fabs(mean) / static_cast<double>(largest) * 10.0) / 10.0;
        const rgb expected = blend(colour("#ffffff"), mean > 0 ? blue : vermillion, step);
        const int x = static_cast<int>(left + cell * cc + cell / 2), y = static_cast<int>(top + cell * cr + cell / 2);
        EXPECT_EQ(d->picture.at(x, y), expected) << "cell " << cr << "," << cc;
      }
  }
}

}  // namespace
}  // namespace synova::test
