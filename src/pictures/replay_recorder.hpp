// The frames of a replay, taken as training goes: every pass up to frames_every_pass_up_to,
// then passes spaced by a constant ratio (as the training log thins its lines, more sparsely),
// the last pass always, and the network before training as frame 0. Each frame's pictures are
// made when it is taken, so that only their text is kept; the error curve keeps the passes the
// log would write, and every frame's.
#pragma once

#include <string>
#include <vector>

#include "engine/network.hpp"
#include "files/safe_save.hpp"
#include "pictures/replay_page.hpp"
#include "plot/log_reader.hpp"
#include "training/pair_file.hpp"

namespace synova {

class replay_recorder {
 public:
  static constexpr long frames_every_pass_up_to = 50;
  static constexpr double frame_spacing = 1.025;
  static constexpr long curve_every_pass_up_to = 1000;
  static constexpr double curve_spacing = 1.0025;
  // The regions of a frame: a grid this many cells a side, each this many pixels.
  static constexpr int region_cells = 40;
  static constexpr double region_cell_size = 8.0;
  // A frame's heat maps (for a network too large for lines) show this many cells a side at most.
  static constexpr int frame_most_cells = 32;

  // n: the network being trained, at its starting weights; set: its pairs (both outlive the
  // recorder). Takes frame 0.
  replay_recorder(const network& n, const pair_block& set, std::string title);
  ~replay_recorder();
  replay_recorder(const replay_recorder&) = delete;
  replay_recorder& operator=(const replay_recorder&) = delete;

  // Whether the pass is taken as a frame: the network's record must then hold its weights.
  bool wants(long pass) const { return pass >= next_frame_; }

  // Every pass that ends, in order, with its largest output error.
  void record(long pass, float max_error);

  // The end of training: the last pass recorded becomes a frame if it is not one, with the
  // weights the network holds now. Gives the page.
  std::string finish();

 private:
  void take_frame(long pass, const std::string& max_error);

  const network& n_;
  const pair_block& set_;
  std::string title_;
  network scratch_;  // a copy of the weights for the regions' passes, so the trainer's vectors stay as they are
  log_section curve_;
  std::vector<replay_frame> frames_;
  long next_frame_ = 1;
  long next_curve_ = 1;
  long last_pass_ = 0;
  float last_error_ = 0.0f;
};

// "layers 2,3,1 on xor.set, rate 1, tolerance 0.1": the widths as --layers gives them.
std::string replay_title(const network& n, const std::string& set_name);

// The replay of a `synova train` run saved to a file: the file claimed before training, so
// that a name that cannot be written is known at once, and written whole at the end.
class replay_file {
 public:
  bool open(const std::string& path) { return save_.open(path); }
  // Written in place to an open descriptor (standard output), as safe_save::open_descriptor.
  bool open_descriptor(int fd) { return save_.open_descriptor(fd); }
  // The page written and the save finished; false when any of it failed (the old file stays).
  bool write(const std::string& page);
  // The errno of the failed open or write, as safe_save::error() gives it.
  int error() const { return save_.error(); }

 private:
  safe_save save_;
};

}  // namespace synova
