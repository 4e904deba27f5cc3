// The training log: a CSV text of each pass's largest output error, "pass,max_error" then one
// "N,X" line per pass written (X as "%f"). Pass 1 and the last pass of every stretch are always
// written; in between every pass while there are few, then passes spaced by a constant ratio, so
// that a run of any length gives at most about 10,000 lines and its curve on a logarithmic pass
// axis has no gap. A file may hold several sections, each opened by the header line.
//
// The log may be read while it is written (plotted during a long run): it only ever holds whole
// lines. They are held and written a stretch at a time, the header at once; a write that fails
// part way is cut back to its whole lines, and nothing is written after it.
#pragma once

#include <string>

namespace synova {

class pass_log {
 public:
  pass_log() = default;
  ~pass_log();
  pass_log(const pass_log&) = delete;
  pass_log& operator=(const pass_log&) = delete;

  // Creates or empties the file (one of the program's own descriptors, a device or a FIFO is
  // written as it is); false when it cannot be opened, error() telling why.
  bool open(const std::string& path);
  // Writes to a copy of an open descriptor (standard output), which stays open.
  bool open_descriptor(int fd);
  bool is_open() const { return fd_ >= 0; }

  // Starts a section: the header line, written at once; its passes are thinned afresh from
  // pass 1.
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

  // Writes the lines held out to the file, so that a reader sees every line so far.
  void flush();

  // Ends the last stretch and closes; false when any write failed.
  bool close();

  // A write failed (the log is not whole), and its errno; or the errno of a failed open.
  bool failed() const { return failed_; }
  int error() const { return error_; }

  // Passes up to this one are all written.
  static constexpr long every_pass_up_to = 1000;
  // Beyond it, each pass written is at least this much larger than the last one written.
  static constexpr double spacing_ratio = 1.0025;

 private:
  void write_line(long pass, float max_error);
  void write_held();

  int fd_ = -1;
  bool cut_back_ = false;  // a regular file opened here: a torn write is cut back to whole lines
  bool failed_ = false;
  int error_ = 0;
  std::string held_;       // whole lines not yet written
  long next_written_ = 1;  // the next pass that is written
  long held_pass_ = 0;     // the last pass recorded and not written, or 0
  float held_error_ = 0.0f;
};

}  // namespace synova
