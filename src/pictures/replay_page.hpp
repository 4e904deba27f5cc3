// The page that replays a training: one self-contained HTML file (no request of any kind, no
// external script or font) holding each frame's pictures, with a slider and play/pause over
// them. A frame is chosen on opening by the fragment "#frame=N" (from 0), and played from there
// by "#frame=N&play". The same frames give the same bytes.
#pragma once

#include <string>
#include <vector>

#include "pictures/error_curve_frames.hpp"

namespace synova {

struct replay_frame {
  long pass = 0;                 // 0: before training
  std::string max_error;         // the pass's largest output error as the log writes it; empty for pass 0
  std::size_t curve_points = 0;  // the curve's points up to this pass
  std::string diagram;           // the network's <svg> element at this pass
  std::string regions;           // the decision regions' <svg> element, or empty without two inputs
};

// title: what was trained, for the page's heading ("3-3-1 network on xor.set").
std::string replay_page(const std::string& title, const curve_pieces& curve, const std::vector<replay_frame>& frames);

}  // namespace synova
