// The error curve of a training run as the replay shows it, frame by frame: axes fixed for the
// whole run, the curve drawn up to the frame's pass and a dot at its end. A frame is text made
// of pieces the page holds once (head, every point, middle, tail), so that the page builds each
// frame's picture from them byte for byte as curve_frame does.
#pragma once

#include <string>
#include <vector>

#include "plot/log_reader.hpp"

namespace synova {

struct curve_pieces {
  std::string head;                 // the <svg> element up to the polyline's points="
  std::vector<std::string> points;  // "x,y" of each pass of the curve, in order
  std::string middle;               // after the points, up to the dot's cx="
  std::string tail;                 // after the dot's cy value, to the end of the element
};

// The pieces for the whole run's curve (passes from 1, increasing; errors >= 0).
curve_pieces curve_pieces_of(const log_section& curve);

// The picture with the first `shown` points and, if any, the dot on the last of them:
// head + points joined by " " + middle + [x + "\" cy=\"" + y, the dot's place] + tail; with none
// shown, the dot is left out by putting it at "-10" "-10", off the picture.
std::string curve_frame(const curve_pieces& pieces, std::size_t shown);

}  // namespace synova
