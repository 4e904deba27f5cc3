// The colour scales as whole numbers: every picture gives the same bytes everywhere.
#include "pictures/picture_colours.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "plot/svg_plot.hpp"

namespace synova {

// Builds the pictures' colours from whole-number channels: the scales for outputs, regions and
// means go through mix, where the rounding is done, and class colours are read from the plot
// palette's hex text.
std::string hex(const colour& c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
  return text;
}

colour colour_from_hex(const std::string& text) {
  const auto channel = [&](std::size_t at) { return std::stoi(text.substr(at, 2), nullptr, 16); };
  return {channel(1), channel(3), channel(5)};
}

colour mix(const colour& from, const colour& to, double t) {
  const auto channel = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
  return {channel(from.r, to.r), channel(from.g, to.g), channel(from.b, to.b)};
}

colour output_colour(float output) {
  double o = static_cast<double>(output);
  // Written as a negated test so that NaN, which fails every comparison, also becomes 0.
  if (!(o > 0.0)) o = 0.0;
  if (o > 1.0) o = 1.0;
  // An output of 1 gives 20 and is held to band 19. An output of 0.5 falls in band 10 with middle
  // 0.525, so it is drawn 0.05 of the way from white to blue.
  const int band = std::min(static_cast<int>(std::floor(o * output_bands)), output_bands - 1);
  const double middle = (band + 0.5) / output_bands;
  return middle < 0.5 ? mix(negative_colour, white, middle / 0.5) : mix(white, positive_colour, (middle - 0.5) / 0.5);
}

// The palette repeats after nine classes: class 9 has the colour of class 0.
colour class_colour(std::size_t c) { return colour_from_hex(plot_palette[c % 9]); }

colour class_region_colour(std::size_t c) { return mix(class_colour(c), white, 0.5); }

colour mean_output_colour(double m) {
  const double t = std::clamp(m, 0.0, 1.0);
  return mix(white, colour{0x1a, 0x1a, 0x1a}, t);
}

}  // namespace synova
