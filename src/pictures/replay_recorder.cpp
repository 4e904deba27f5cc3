// Taking the replay's frames: the diagram from the network's record, the regions from a copy
// of its weights in a network of the recorder's own.
#include "pictures/replay_recorder.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "engine/transfer.hpp"
#include "files/number_format.hpp"
#include "pictures/decision_regions.hpp"
#include "pictures/network_diagram.hpp"
#include "plot/svg_text.hpp"

namespace synova {

namespace {

// The next pass kept after `pass`: the next one while few, else the first at least `ratio`
// times as large.
long next_after(long pass, long every_up_to, double ratio) {
  // With `ratio` 1.025 and a limit of 50, pass 49 gives 50, pass 50 gives 52 (51.25 rounded up)
  // and 52 gives 54. The pass + 1 floor makes the result larger than `pass` whatever the ratio.
  if (pass < every_up_to) return pass + 1;
  return std::max(pass + 1, static_cast<long>(std::ceil(static_cast<double>(pass) * ratio)));
}

std::string as_logged(float error) {
  std::string text;
  append_fixed6(text, static_cast<double>(error));
  return text;
}

}  // namespace

// The scratch network gets the same layer sizes here but no weights; take_frame copies those in.
// Frame 0 comes last because it may already need scratch_ built, and its curve_points is 0.
replay_recorder::replay_recorder(const network& n, const pair_block& set, std::string title)
    : n_(n), set_(set), title_(std::move(title)) {
  scratch_.N = n.N;
  scratch_.nodes_in_layer = n.nodes_in_layer;
  create_architecture(scratch_);
  create_transfers_derivatives(scratch_);
  take_frame(0, "");
}

replay_recorder::~replay_recorder() { remove_network(scratch_); }

void replay_recorder::record(long pass, float max_error) {
  last_pass_ = pass;
  last_error_ = max_error;
  const bool frame = wants(pass);
  // A frame's pass joins the curve even when no curve point is due, and before take_frame counts
  // the points, so that a frame's curve ends at its own pass.
  if (frame || pass >= next_curve_) {
    curve_.passes.push_back(pass);
    curve_.errors.push_back(static_cast<double>(max_error));
    next_curve_ = next_after(pass, curve_every_pass_up_to, curve_spacing);
  }
  if (frame) {
    take_frame(pass, as_logged(max_error));
    next_frame_ = next_after(pass, frames_every_pass_up_to, frame_spacing);
  }
}

void replay_recorder::take_frame(long pass, const std::string& max_error) {
  replay_frame frame;
  frame.pass = pass;
  frame.max_error = max_error;
  frame.curve_points = curve_.passes.size();
  diagram_options options;
  options.most_cells = frame_most_cells;
  frame.diagram = network_diagram(weights_of(n_), options);
  // The first layer's count includes one node beyond the inputs, so 3 means two inputs. Otherwise
  // the regions stay empty.
  if (n_.nodes_in_layer.front() == 3) {
    for (std::size_t i = 0; i < n_.W.size(); ++i) {
      const matrix* from = n_.W[i];
      // One copy moves a whole matrix, which relies on its rows lying end to end from Matrix[0]
      // and on both networks having equal shapes.
      std::copy(from->Matrix[0],
                from->Matrix[0] + static_cast<std::size_t>(from->Rows) * static_cast<std::size_t>(from->Cols),
                scratch_.W[i]->Matrix[0]);
    }
    frame.regions = decision_regions(scratch_, &set_, {region_cells, region_cell_size});
  }
  frames_.push_back(std::move(frame));
}

std::string replay_recorder::finish() {
  // With no pass recorded, frame 0 stands alone. The constructor took it, so back() has an
  // element.
  if (last_pass_ > 0 && frames_.back().pass != last_pass_) {
    // After pass 1000 the next curve point is due at 1003, so training that ends at 1001 may still
    // lack its point.
    if (curve_.passes.back() != last_pass_) {
      curve_.passes.push_back(last_pass_);
      curve_.errors.push_back(static_cast<double>(last_error_));
    }
    take_frame(last_pass_, as_logged(last_error_));
  }
  return replay_page(title_, curve_pieces_of(curve_), frames_);
}

std::string replay_title(const network& n, const std::string& set_name) {
  std::string title = "layers ";
  // Layer sizes 3, 3, 1 read "2,3,1": only the first layer drops its extra node.
  for (std::size_t l = 0; l < n.nodes_in_layer.size(); ++l)
    title.append(l == 0 ? "" : ",").append(std::to_string(n.nodes_in_layer[l] - (l == 0 ? 1 : 0)));
  return title + " on " + set_name + ", rate " + shortest_number(n.beta) + ", tolerance " + shortest_number(n.epsilon);
}

bool replay_file::write(const std::string& page) {
  save_.write(page);
  return save_.finish() == save_status::saved;
}

}  // namespace synova
