// The decision regions as a viewer shows them: every cell looked at has the colour of the
// output the test computes at its middle (one output: its band on the vermillion-white-blue
// scale; several: the class of the largest), over [0,1]^2 or the set's range, and each pair of
// the set is a point of its target's colour where its inputs put it.
#include "pictures/decision_regions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "support/network_builder.hpp"
#include "support/rendered_svg.hpp"
#include "support/temp_dir.hpp"
#include "support/textbook_forward.hpp"
#include "support/xml_tree.hpp"

namespace synova::test {
namespace {

rgb blend(const rgb& a, const rgb& b, double t) {
  const auto channel = [t](int x, int y) { return static_cast<std::uint8_t>(std::lround(x + (y - x) * t)); };
  return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b)};
}

const rgb white = colour("#ffffff");

// One output o: band q = floor(20 o) (0 to 19) shown at its middle m = (q + 0.5) / 20, from
// vermillion at 0 through white at 0.5 to blue at 1.
rgb band_colour(float o) {
  const int q = std::clamp(static_cast<int>(std::floor(static_cast<double>(o) * 20)), 0, 19);
  const double m = (q + 0.5) / 20;
  return m < 0.5 ? blend(colour("#d55e00"), white, m / 0.5) : blend(white, colour("#0072b2"), (m - 0.5) / 0.5);
}

// The error curves' first colours, for the classes.
const rgb classes[3] = {colour("#332288"), colour("#cc6677"), colour("#117733")};

std::size_t largest(const std::vector<float>& v) {
  return static_cast<std::size_t>(std::max_element(v.begin(), v.end()) - v.begin());
}

struct rendered {
  xml_element root;
  image picture;
  double left = 0, top = 0, size = 0;  // the grid's place, from its frame
};

std::optional<rendered> render(network& n, const pair_block* set, int cells) {
  region_settings settings;
  settings.cells = cells;
  settings.cell_size = 2.0;
  const std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + decision_regions(n, set, settings);
  std::string error;
  std::optional<xml_element> root = parse_xml(svg, error);
  if (!root) {
    ADD_FAILURE() << error;
    return std::nullopt;
  }
  temp_dir dir;
  dir.write("regions.svg", svg);
  std::optional<image> picture = render_svg(dir.file("regions.svg"));
  if (!picture) return std::nullopt;
  rendered r{*root, *picture};
  for (const xml_element* e : r.root.find_all("rect"))
    if (e->attribute("class") == "frame") {
      r.left = std::stod(e->attribute("x")) + 0.5;
      r.top = std::stod(e->attribute("y")) + 0.5;
      r.size = std::stod(e->attribute("width")) - 1.0;
    }
  EXPECT_EQ(r.size, 2.0 * cells);
  return r;
}

// The middle of cell i of `cells` along [low, high], as fed to the network.
float middle(double low, double high, int i, int cells) {
  return static_cast<float>(low + (high - low) * (i + 0.5) / cells);
}

// Cells (i from the left, j from the top) that no point of the set covers, every few of them.
template <typename Expect>
void each_cell(int cells, const std::vector<std::pair<double, double>>& points, const rendered& r, Expect expect) {
  for (int j = 0; j < cells; j += 3)
    for (int i = 0; i < cells; i += 3) {
      const int px = static_cast<int>(r.left) + 2 * i, py = static_cast<int>(r.top) + 2 * j;
      const bool covered = std::any_of(points.begin(), points.end(), [&](const auto& p) {
        return std::hypot(px + 0.5 - p.first, py + 0.5 - p.second) < 8.0;
      });
      if (!covered) expect(i, j, r.picture.at(px, py));
    }
}

// The XOR network of the guide after training, over [0,1]^2.
TEST(DecisionRegions, EachCellHasTheColourOfTheOutputAtItsMiddle) {
  const std::vector<std::vector<float>> W = {
      {0.175726f, -0.534532f, 0.171728f, 1.708683f, -5.668684f, -5.699085f, -5.177667f, 3.422210f, 3.417499f},
      {3.291514f, -6.445099f, -6.534352f}};
  scoped_network net({3, 3, 1}, W);
  const int cells = 200;
  const std::optional<rendered> r = render(net.get(), nullptr, cells);
  ASSERT_TRUE(r);
  int bands_seen[20] = {};
  each_cell(cells, {}, *r, [&](int i, int j, const rgb& shown) {
    const float o = textbook_forward({3, 3, 1}, W, {middle(0, 1, i, cells), middle(1, 0, j, cells)}).out[2][0];
    ++bands_seen[std::clamp(static_cast<int>(std::floor(static_cast<double>(o) * 20)), 0, 19)];
    EXPECT_EQ(shown, band_colour(o)) << "cell " << i << "," << j << ", output " << o;
  });
  // The picture spans the scale: XOR's corners near 0, its middle near 1.
  EXPECT_GT(bands_seen[2], 0);
  EXPECT_GT(bands_seen[18], 0);
}

// Three outputs: each cell in the class of its largest output, the class's colour halfway to
// white; the set's range sets the plane, and its points show their targets' class at full colour.
TEST(DecisionRegions, SeveralOutputsShowTheClassOfTheLargestAndTheSetsPoints) {
  // Output 1 is largest for small input 1, output 2 for large input 1, output 3 for large
  // input 2.
  const std::vector<std::vector<float>> W = {{0, -1, 0, -1, 1, 0, -24, 0, 2}};
  scoped_network net({3, 3}, W);
  // Inputs from -2 to 3 and from 10 to 14: the plane spans exactly that.
  const pair_block set{{-2, 10, 1, 0, 0, 3, 14, 0, 1, 0, 0.5f, 12, 0, 0, 1, 1, 11, 0.2f, 0.9f, 0.1f}, 4, {}};
  const int cells = 120;
  const std::optional<rendered> r = render(net.get(), &set, cells);
  ASSERT_TRUE(r);

  std::vector<std::pair<double, double>> points;
  for (std::size_t p = 0; p < 4; ++p) {
    const float* pair = set.values.data() + p * 5;
    points.emplace_back(r->left + (static_cast<double>(pair[0]) + 2) / 5 * r->size,
                        r->top + (14 - static_cast<double>(pair[1])) / 4 * r->size);
  }
  std::size_t seen[3] = {};
  each_cell(cells, points, *r, [&](int i, int j, const rgb& shown) {
    const std::vector<float> out =
        textbook_forward({3, 3}, W, {middle(-2, 3, i, cells), middle(14, 10, j, cells)}).out[1];
    ++seen[largest(out)];
    EXPECT_EQ(shown, blend(classes[largest(out)], white, 0.5)) << "cell " << i << "," << j;
  });
  for (const std::size_t count : seen) EXPECT_GT(count, 100u);

  const std::vector<const xml_element*> circles = r->root.find_all("circle");
  ASSERT_EQ(circles.size(), 4u);
  for (std::size_t p = 0; p < 4; ++p) {
    SCOPED_TRACE("pair " + std::to_string(p + 1));
    EXPECT_NEAR(std::stod(circles[p]->attribute("cx")), points[p].first, 0.051);
    EXPECT_NEAR(std::stod(circles[p]->attribute("cy")), points[p].second, 0.051);
    const std::vector<float> target(set.values.begin() + static_cast<std::ptrdiff_t>(p * 5 + 2),
                                    set.values.begin() + static_cast<std::ptrdiff_t>(p * 5 + 5));
    EXPECT_EQ(r->picture.at(static_cast<int>(points[p].first), static_cast<int>(points[p].second)), classes[largest(target)]);
  }
}

// Beyond nine outputs the classes' colours come round again: the legend says so, inside the
// picture, so that a region of output 10 is not read as one of output 1.
TEST(DecisionRegions, MoreOutputsThanColoursAreNamedInTheLegend) {
  struct legend_case {
    const char* comment;
    int outputs;
    const char* note;  // the legend's last line, or "" for none
  };
  static const legend_case cases[] = {
      // As many classes as colours: nothing to say.
      {"nine outputs", 9, ""},
      // Ten, as for the digits: out 10 has the colour of out 1.
      {"ten outputs", 10, "out 10 to out 10: these colours again, out 10 as out 1, and so on"},
      {"twelve outputs", 12, "out 10 to out 12: these colours again, out 10 as out 1, and so on"},
  };
  for (const legend_case& c : cases) {
    SCOPED_TRACE(c.comment);
    scoped_network net({3, c.outputs}, {std::vector<float>(static_cast<std::size_t>(3 * c.outputs), 0.0f)});
    const std::string svg = decision_regions(net.get(), nullptr, {20, 2.0});
    std::string error;
    const std::optional<xml_element> root = parse_xml(svg, error);
    ASSERT_TRUE(root) << error;
    const double height = std::stod(root->attribute("height"));
    const xml_element* note = nullptr;
    for (const xml_element* text : root->find_all("text")) {
      // The rotated label of input 2 is placed by its transform.
      if (!text->attribute("y").empty()) {
        EXPECT_LT(std::stod(text->attribute("y")), height) << text->text;
      }
      if (text->text.find("these colours again") != std::string::npos) note = text;
    }
    if (*c.note == '\0') {
      EXPECT_EQ(note, nullptr);
    } else {
      ASSERT_NE(note, nullptr);
      EXPECT_EQ(note->text, c.note);
    }
  }
}

}  // namespace
}  // namespace synova::test
