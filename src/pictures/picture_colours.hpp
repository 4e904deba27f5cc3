// The colours of the network's pictures, chosen to stay apart for colour-blind eyes: a weight's
// sign as blue or vermillion, an output on a scale from vermillion (0) through white (0.5) to
// blue (1), several outputs as the classes of the error curves' palette.
#pragma once

#include <string>

namespace synova {

struct colour {
  int r = 0, g = 0, b = 0;  // 0 to 255 each
  bool operator==(const colour&) const = default;
};

inline constexpr colour white{255, 255, 255};
inline constexpr colour positive_colour{0x00, 0x72, 0xb2};  // blue: a weight above 0, an output near 1
inline constexpr colour negative_colour{0xd5, 0x5e, 0x00};  // vermillion: a weight below 0, an output near 0
inline constexpr colour zero_colour{0x99, 0x99, 0x99};      // grey: a weight of exactly 0

// "#rrggbb".
std::string hex(const colour& c);
colour colour_from_hex(const std::string& text);

// from + (to - from) x t in each channel, rounded to the nearest whole (t from 0 to 1).
colour mix(const colour& from, const colour& to, double t);

// The output scale has this many bands; an output in band q = floor(o x bands), held to
// 0..bands-1, is shown as the scale's colour at the band's middle, (q + 0.5) / bands.
inline constexpr int output_bands = 20;
colour output_colour(float output);

// Class c (from 0) of several outputs: the palette's colour for a set's point, the same mixed
// halfway to white for a region.
colour class_colour(std::size_t c);
colour class_region_colour(std::size_t c);

// A node's mean output m, from white at 0 to near black at 1 (m held to 0..1).
colour mean_output_colour(double m);

}  // namespace synova
