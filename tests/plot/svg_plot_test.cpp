// Pictures of error curves, read as a viewer shows them: well-formed and self-contained SVG,
// rendered by rsvg-convert, with each curve's pixels where its log's values say, the tolerance
// line at its height, one colour per curve and a legend naming each.
#include "plot/svg_plot.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "support/rendered_svg.hpp"
#include "support/xml_tree.hpp"

namespace synova {
namespace {

using test::image;
using test::rgb;
using test::xml_element;

struct point {
  double x, y;
};

struct frame {
  double x, y, width, height;
};

std::string log_text(const std::vector<std::pair<long long, double>>& points) {
  std::string text = "pass,max_error\n";
  for (const auto& [pass, error] : points) {
    char value[64];
    std::snprintf(value, sizeof value, "%f", error);
    text += std::to_string(pass) + "," + value + "\n";
  }
  return text;
}

bool near(const rgb& a, const rgb& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

bool dark(const rgb& c) { return c.r < 100 && c.g < 100 && c.b < 100; }

double distance_to_segment(point p, point a, point b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length2 = dx * dx + dy * dy;
  double t = length2 == 0.0 ? 0.0 : ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2;
  t = std::fmax(0.0, std::fmin(1.0, t));
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

double distance_to_polyline(point p, const std::vector<point>& line) {
  double best = INFINITY;
  for (std::size_t i = 0; i + 1 < line.size(); ++i) best = std::fmin(best, distance_to_segment(p, line[i], line[i + 1]));
  return best;
}

// A log's text by its legend label.
struct labelled_log {
  std::string label;
  std::string text;
};

class PlotPicture : public ::testing::Test {
 protected:
  // The picture of these logs, one curve per section: its text, parsed and rendered.
  void plot(const std::vector<labelled_log>& logs, const plot_settings& settings = {}) {
    std::vector<std::vector<log_section>> sections(logs.size());
    std::vector<plot_curve> curves;
    for (std::size_t i = 0; i < logs.size(); ++i) {
      std::string error;
      ASSERT_TRUE(parse_log(logs[i].text, sections[i], error)) << error;
      for (const log_section& section : sections[i]) curves.push_back({logs[i].label, &section});
    }
    svg_ = plot_svg(curves, settings);
    dir_.write("out.svg", svg_);
    std::string error;
    std::optional<xml_element> root = test::parse_xml(svg_, error);
    ASSERT_TRUE(root) << "not well-formed XML, " << error;
    root_ = std::move(*root);
    std::optional<image> picture = test::render_svg(dir_.file("out.svg"));
    ASSERT_TRUE(picture);
    picture_ = std::move(*picture);
    ASSERT_EQ(picture_.width, std::stoi(root_.attribute("width")));
    ASSERT_EQ(picture_.height, std::stoi(root_.attribute("height")));
    read_frame();
  }

  // The plot area as the SVG places it, checked against the rendered picture: its edges are
  // dark lines, but where a curve runs along or across them.
  void read_frame() {
    const std::vector<const xml_element*> rects = root_.find_all("rect");
    const xml_element* found = nullptr;
    for (const xml_element* r : rects)
      if (r->attribute("class") == "frame") found = r;
    ASSERT_NE(found, nullptr) << "no frame";
    frame_ = {std::stod(found->attribute("x")), std::stod(found->attribute("y")), std::stod(found->attribute("width")),
              std::stod(found->attribute("height"))};
    const int left = static_cast<int>(std::floor(frame_.x)), right = static_cast<int>(std::floor(frame_.x + frame_.width));
    const int top = static_cast<int>(std::floor(frame_.y)), bottom = static_cast<int>(std::floor(frame_.y + frame_.height));
    int dark_pixels = 0, edge_pixels = 0;
    for (int y = top; y <= bottom; ++y, edge_pixels += 2)
      dark_pixels += dark(picture_.at(left, y)) + dark(picture_.at(right, y));
    for (int x = left; x <= right; ++x, edge_pixels += 2)
      dark_pixels += dark(picture_.at(x, top)) + dark(picture_.at(x, bottom));
    EXPECT_GT(dark_pixels, edge_pixels * 3 / 4) << "the frame's edges are not drawn where the SVG places them";
  }

  // Where a log's point lies, by the axes the test expects.
  point on_log_axes(long long pass, double error, int decades, double top) const {
    return {frame_.x + std::log10(static_cast<double>(pass)) / decades * frame_.width,
            frame_.y + frame_.height - error / top * frame_.height};
  }
  point on_linear_axes(long long pass, double error, double last_pass, double top) const {
    return {frame_.x + static_cast<double>(pass) / last_pass * frame_.width,
            frame_.y + frame_.height - error / top * frame_.height};
  }

  // The pixels inside the frame (its lines left out) of about this colour.
  std::vector<point> pixels_of(const rgb& colour, int tolerance) const {
    std::vector<point> found;
    for (int y = static_cast<int>(frame_.y) + 2; y < static_cast<int>(frame_.y + frame_.height) - 1; ++y)
      for (int x = static_cast<int>(frame_.x) + 2; x < static_cast<int>(frame_.x + frame_.width) - 1; ++x)
        if (near(picture_.at(x, y), colour, tolerance)) found.push_back({x + 0.5, y + 0.5});
    return found;
  }

  // The curve of this colour follows the expected line: every pixel of it near the line, and
  // the line covered along its whole length.
  // A dashed line of the same colour may lie along `also`, its pixels not covering it, with a
  // dot of radius 4 at `dot`.
  void expect_curve_along(const std::vector<point>& expected, const rgb& colour, const std::vector<point>& also = {},
                          std::optional<point> dot = std::nullopt) const {
    const std::vector<point> pixels = pixels_of(colour, 24);
    ASSERT_FALSE(pixels.empty()) << "no pixel of the curve's colour";
    for (const point& p : pixels) {
      if (dot && std::hypot(p.x - dot->x, p.y - dot->y) <= 6.0) continue;
      EXPECT_LE(std::fmin(distance_to_polyline(p, expected), distance_to_polyline(p, also)), 2.0)
          << "a curve pixel at (" << p.x << ", " << p.y << ") off the line";
    }
    for (std::size_t i = 0; i + 1 < expected.size(); ++i) {
      const point a = expected[i], b = expected[i + 1];
      const int steps = static_cast<int>(std::hypot(b.x - a.x, b.y - a.y) / 3.0) + 1;
      for (int s = 0; s <= steps; ++s) {
        const point q = {a.x + (b.x - a.x) * s / steps, a.y + (b.y - a.y) * s / steps};
        if (q.x < frame_.x + 3 || q.x > frame_.x + frame_.width - 3 || q.y < frame_.y + 3 ||
            q.y > frame_.y + frame_.height - 3)
          continue;  // where the frame's lines cover it
        double nearest = INFINITY;
        for (const point& p : pixels) nearest = std::fmin(nearest, std::hypot(p.x - q.x, p.y - q.y));
        EXPECT_LE(nearest, 1.5) << "the line is not drawn near (" << q.x << ", " << q.y << ")";
      }
    }
  }

  test::temp_dir dir_;
  std::string svg_;
  xml_element root_;
  image picture_;
  frame frame_{};
};

TEST_F(PlotPicture, IsWellFormedAndSelfContained) {
  plot({{"a.csv", log_text({{1, 0.5}, {2, 0.25}, {4, 0.1}})},
        {"b.csv", log_text({{1, 0.75}, {3, 0.05}}) + log_text({{1, 0.3}, {2, 0.2}})}},
       {.linear = false, .tolerance = 0.1f});
  EXPECT_EQ(root_.name, "svg");
  EXPECT_EQ(root_.attribute("xmlns"), "http://www.w3.org/2000/svg");
  // Only drawing elements: no script, no image, no style sheet, no reference to anything outside.
  static const std::set<std::string> allowed = {"svg", "title", "rect", "g", "line", "text", "polyline", "circle"};
  std::vector<const xml_element*> stack = {&root_};
  while (!stack.empty()) {
    const xml_element* e = stack.back();
    stack.pop_back();
    EXPECT_TRUE(allowed.count(e->name)) << "element " << e->name;
    for (const auto& [key, value] : e->attributes) {
      EXPECT_EQ(key.find("href"), std::string::npos) << key;
      EXPECT_EQ(value.find("url("), std::string::npos) << key << "=" << value;
      if (key != "xmlns") {
        EXPECT_EQ(value.find("://"), std::string::npos) << key << "=" << value;
      }
    }
    for (const xml_element& child : e->children) stack.push_back(&child);
  }
  EXPECT_EQ(root_.find_all("polyline").size(), 3u);
}

TEST_F(PlotPicture, LegendShowsEveryLabelInTheCurvesColours) {
  const std::string two_points = log_text({{1, 0.4}, {2, 0.3}});
  plot({{"a.csv", two_points}, {"b.csv", two_points + two_points}, {"<&\">.csv", two_points},
        {"\xff\x01\xc3\xa9.csv", two_points}});
  std::vector<std::string> legend;
  for (const xml_element* t : root_.find_all("text"))
    if (t->text.find(".csv") != std::string::npos) legend.push_back(t->text);
  // Bytes that are no UTF-8 and control characters shown as '?', the rest as they are.
  EXPECT_EQ(legend, (std::vector<std::string>{"a.csv", "b.csv", "b.csv", "<&\">.csv", "??\xc3\xa9.csv"}));

  // The legend's swatches, after the curves, take the curves' colours in the same order.
  std::vector<std::string> curves, swatches;
  for (const xml_element* p : root_.find_all("polyline")) curves.push_back(p->attribute("stroke"));
  for (const xml_element* l : root_.find_all("line"))
    if (l->attribute("stroke").starts_with("#") && l->attribute("stroke") != "#000000") swatches.push_back(l->attribute("stroke"));
  ASSERT_EQ(curves.size(), 5u);
  EXPECT_EQ(swatches, curves);
  EXPECT_EQ(std::set<std::string>(curves.begin(), curves.end()).size(), 5u);
}

TEST_F(PlotPicture, CurveLiesWhereTheValuesSayOnALogarithmicPassAxis) {
  // Passes up to 1000: the axis spans three decades; the largest error 0.8 is the axis's top.
  const std::vector<std::pair<long long, double>> points = {{1, 0.8},   {3, 0.5},   {10, 0.2},  {40, 0.7},
                                                            {100, 0.6}, {500, 0.1}, {1000, 0.4}};
  plot({{"run.csv", log_text(points)}});
  std::vector<point> expected;
  for (const auto& [pass, error] : points) expected.push_back(on_log_axes(pass, error, 3, 0.8));
  expect_curve_along(expected, test::colour(plot_palette[0]));
}

TEST_F(PlotPicture, CurveAndToleranceLieWhereTheValuesSayOnALinearPassAxis) {
  // The largest pass 800 is a round number: the linear axis runs from 0 to it; errors to 0.5.
  const std::vector<std::pair<long long, double>> points = {{1, 0.5}, {200, 0.1}, {400, 0.5}, {650, 0.3}, {800, 0.25}};
  plot({{"run.csv", log_text(points)}}, {.linear = true, .tolerance = 0.17f});
  std::vector<point> expected;
  for (const auto& [pass, error] : points) expected.push_back(on_linear_axes(pass, error, 800.0, 0.5));
  expect_curve_along(expected, test::colour(plot_palette[0]));

  // The dashed line: about three pixels of five dark along its row, away from its label at the
  // right end, and no dark row a few pixels off it.
  const double at = frame_.y + frame_.height - static_cast<double>(0.17f) / 0.5 * frame_.height;
  auto dark_share = [&](int y) {
    int count = 0, all = 0;
    for (int x = static_cast<int>(frame_.x) + 2; x < static_cast<int>(frame_.x + frame_.width * 0.6); ++x, ++all)
      count += dark(picture_.at(x, y));
    return static_cast<double>(count) / all;
  };
  double best = 0.0;
  for (int y = static_cast<int>(std::floor(at - 1.0)); y <= static_cast<int>(std::floor(at + 1.0)); ++y)
    best = std::fmax(best, dark_share(y));
  EXPECT_GT(best, 0.4) << "no dashed line at y=" << at;
  EXPECT_LT(best, 0.8) << "the line at y=" << at << " is not dashed";
  for (const int off : {-6, -4, 4, 6})
    EXPECT_LT(dark_share(static_cast<int>(std::floor(at)) + off), 0.05) << "a dark row " << off << " px off the tolerance";
}

TEST_F(PlotPicture, ToleranceAboveEveryErrorRaisesTheAxisTop) {
  plot({{"run.csv", log_text({{1, 0.25}, {10, 0.125}})}}, {.linear = false, .tolerance = 0.5f});
  // Errors to 0.5: the line is the frame's top.
  expect_curve_along({on_log_axes(1, 0.25, 1, 0.5), on_log_axes(10, 0.125, 1, 0.5)}, test::colour(plot_palette[0]));
  bool tolerance_line = false;
  for (const xml_element* l : root_.find_all("line"))
    if (l->attribute("class") == "tolerance") tolerance_line = std::stod(l->attribute("y1")) == frame_.y;
  EXPECT_TRUE(tolerance_line);
}

TEST_F(PlotPicture, NLogsGiveNColours) {
  for (const std::size_t n : {1u, 3u, 9u}) {
    SCOPED_TRACE(std::to_string(n) + " logs");
    // Level lines, each at its own height; the tolerance keeps the highest off the frame's top.
    std::vector<labelled_log> logs;
    for (std::size_t k = 0; k < n; ++k) {
      const double level = 0.1 * static_cast<double>(k + 1);
      logs.push_back({"run" + std::to_string(k) + ".csv", log_text({{1, level}, {100, level}})});
    }
    plot(logs, {.linear = false, .tolerance = 0.95f});
    for (std::size_t k = 0; k < 9; ++k) {
      const std::size_t pixels = pixels_of(test::colour(plot_palette[k]), 8).size();
      if (k < n) {
        EXPECT_GT(pixels, static_cast<std::size_t>(frame_.width / 2)) << "colour " << plot_palette[k] << " missing";
      } else {
        EXPECT_EQ(pixels, 0u) << "colour " << plot_palette[k] << " with only " << n << " logs";
      }
    }
  }
}

// A log of the held-out form: pass, max_error, mse, within, then the same of the held-out pairs.
struct held_out_row {
  long long pass;
  double max_error, mse, within, val_max_error, val_mse, val_within;
};

std::string held_out_log(const std::vector<held_out_row>& rows) {
  std::string text = "pass,max_error,mse,within,val_max_error,val_mse,val_within\n";
  for (const held_out_row& r : rows) {
    char line[256];
    std::snprintf(line, sizeof line, "%lld,%f,%.17g,%.0f,%f,%.17g,%.0f\n", r.pass, r.max_error, r.mse, r.within,
                  r.val_max_error, r.val_mse, r.val_within);
    text += line;
  }
  return text;
}

// Passes 1 to 1000 of a run whose held-out mse is lowest at pass 100, tied at pass 300.
const std::vector<held_out_row> held_out_rows = {
    {1, 0.9, 0.4, 0, 0.8, 0.5, 0},      {10, 0.7, 0.2, 2, 0.6, 0.3, 1},   {100, 0.6, 0.1, 5, 0.5, 0.125, 3},
    {300, 0.5, 0.05, 7, 0.55, 0.125, 3}, {1000, 0.4, 0.025, 9, 0.7, 0.25, 2},
};

TEST_F(PlotPicture, TheValidationCurveIsDashedInItsColourWithADotOnTheBestPass) {
  plot({{"run.csv", held_out_log(held_out_rows)}}, {.linear = false, .tolerance = std::nullopt, .measure = log_measure::mse});
  const std::vector<const xml_element*> lines = root_.find_all("polyline");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]->attribute("class"), "curve");
  EXPECT_EQ(lines[0]->attribute("stroke-dasharray"), "");
  EXPECT_EQ(lines[1]->attribute("class"), "validation");
  EXPECT_EQ(lines[1]->attribute("stroke"), lines[0]->attribute("stroke"));
  EXPECT_NE(lines[1]->attribute("stroke-dasharray"), "");
  // The training curve where its mse says, the axis up to the largest mse shown (0.5).
  std::vector<point> expected, validation;
  for (const held_out_row& r : held_out_rows) {
    expected.push_back(on_log_axes(r.pass, r.mse, 3, 0.5));
    validation.push_back(on_log_axes(r.pass, r.val_mse, 3, 0.5));
  }
  const point at = on_log_axes(100, 0.125, 3, 0.5);
  expect_curve_along(expected, test::colour(plot_palette[0]), validation, at);
  // The dashed line leaves gaps along its length: a fair share of it, but not all, is drawn.
  int drawn = 0, samples = 0;
  for (std::size_t i = 0; i + 1 < validation.size(); ++i)
    for (int k = 0; k < 40; ++k, ++samples) {
      const point q = {validation[i].x + (validation[i + 1].x - validation[i].x) * k / 40,
                       validation[i].y + (validation[i + 1].y - validation[i].y) * k / 40};
      drawn += near(picture_.at(static_cast<int>(q.x), static_cast<int>(q.y)), test::colour(plot_palette[0]), 60);
    }
  EXPECT_GT(drawn, samples / 3);
  EXPECT_LT(drawn, samples * 9 / 10);

  // One dot, at pass 100 (the first of the tie), on the validation curve, in the curve's colour.
  std::vector<const xml_element*> dots;
  for (const xml_element* c : root_.find_all("circle"))
    if (c->attribute("class") == "best") dots.push_back(c);
  ASSERT_EQ(dots.size(), 1u);
  EXPECT_NEAR(std::stod(dots[0]->attribute("cx")), at.x, 0.06);
  EXPECT_NEAR(std::stod(dots[0]->attribute("cy")), at.y, 0.06);
  EXPECT_TRUE(near(picture_.at(static_cast<int>(at.x), static_cast<int>(at.y)), test::colour(plot_palette[0]), 24));

  // The legend names both lines.
  std::vector<std::string> legend;
  for (const xml_element* t : root_.find_all("text"))
    if (t->text.find(".csv") != std::string::npos) legend.push_back(t->text);
  EXPECT_EQ(legend, (std::vector<std::string>{"run.csv", "run.csv, validation"}));
}

TEST_F(PlotPicture, TheMeasureChoosesTheValuesAndTheAxis) {
  static const struct {
    log_measure measure;
    const char* axis;
    double top;  // the largest value drawn
  } measures[] = {
      {log_measure::max_error, "largest output error", 0.9},
      {log_measure::within, "pairs within the tolerance", 9.0},
  };
  for (const auto& m : measures) {
    SCOPED_TRACE(m.axis);
    plot({{"run.csv", held_out_log(held_out_rows)}}, {.linear = false, .tolerance = std::nullopt, .measure = m.measure});
    std::vector<point> expected, validation;
    const bool within = m.measure == log_measure::within;
    for (const held_out_row& r : held_out_rows) {
      expected.push_back(on_log_axes(r.pass, within ? r.within : r.max_error, 3, m.top));
      validation.push_back(on_log_axes(r.pass, within ? r.val_within : r.val_max_error, 3, m.top));
    }
    // The dot marks pass 100 on the held-out line of the measure drawn.
    expect_curve_along(expected, test::colour(plot_palette[0]), validation, validation[2]);
    bool labelled = false;
    for (const xml_element* t : root_.find_all("text")) labelled = labelled || t->text == m.axis;
    EXPECT_TRUE(labelled);
  }
}

TEST_F(PlotPicture, LongLogKeepsItsExtremesInABoundedFile) {
  // 200,000 passes at error 0.5 but every 7th at 0.9 and every 11th at 0.1: wherever passes
  // crowd into one pixel column, the curve still reaches both. The axis runs to 10^6, the
  // passes to 10^5.3.
  std::string text = "pass,max_error\n";
  for (long long p = 1; p <= 200000; ++p)
    text += std::to_string(p) + (p % 7 == 3 ? ",0.900000\n" : p % 11 == 5 ? ",0.100000\n" : ",0.500000\n");
  plot({{"long.csv", text}});
  EXPECT_LT(svg_.size(), 200000u);
  const rgb curve = test::colour(plot_palette[0]);
  const double high = frame_.y + frame_.height - 0.9 / 0.9 * frame_.height;
  const double low = frame_.y + frame_.height - 0.1 / 0.9 * frame_.height;
  for (const double fraction : {0.5, 0.7, 0.85}) {
    const int x = static_cast<int>(frame_.x + fraction * frame_.width);
    int top = picture_.height, bottom = -1;
    for (int y = static_cast<int>(frame_.y) + 2; y < static_cast<int>(frame_.y + frame_.height) - 1; ++y) {
      if (!near(picture_.at(x, y), curve, 24)) continue;
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
    EXPECT_LE(top, high + 3.0) << "column " << x;
    EXPECT_GE(bottom, low - 3.0) << "column " << x;
  }
}

}  // namespace
}  // namespace synova
