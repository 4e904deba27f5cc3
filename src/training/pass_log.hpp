// The training log: a CSV text of each pass's largest output error, "pass,max_error" then one
// "N,X" line per pass written (X as "%f"). Pass 1 and the last pass of every stretch are always
// written; in between every pass while there are few, then passes spaced by a constant ratio, so
// that a run of any length gives at most about 10,000 lines and its curve on a logarithmic pass
// axis has no gap. A file may hold several sections, each opened by the header line.
#pragma once

#include <cstdio>
#include <string>

namespace synova {

class pass_log {
 public:
  pass_log() = default;
  ~pass_log();
  pass_log(const pass_log&) = delete;
  pass_log& operator=(const pass_log&) = delete;

  // Creates or empties the file; false when it cannot be written (errno tells why).
  bool open(const std::string& path);
  bool is_open() const { return file_ != nullptr; }

  // Starts a section: the header line; its passes are thinned afresh from pass 1.
  void start_section();

  // Every completed pass, in order; cheap when the pass is not written.
  void record(long pass, float max_error) {
    if (pass >= next_written_) {
      write_line(pass, max_error);
    } else {
      held_pass_ = pass;
      held_error_ = max_error;
    }
  }

  // The end of a stretch of training: its last pass is written if it was thinned out.
  void end_stretch();

  // Writes what is buffered out to the file, so that a reader sees every line so far.
  void flush();

  // Ends the last stretch and closes; false when any write failed.
  bool close();

  // Passes up to this one are all written.
  static constexpr long every_pass_up_to = 1000;
  // Beyond it, each pass written is at least this much larger than the last one written.
  static constexpr double spacing_ratio = 1.0025;

 private:
  void write_line(long pass, float max_error);

  std::FILE* file_ = nullptr;
  bool failed_ = false;
  long next_written_ = 1;  // the next pass that is written
  long held_pass_ = 0;     // the last pass recorded and not written, or 0
  float held_error_ = 0.0f;
};

}  // namespace synova
