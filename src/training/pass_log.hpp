// The training log: a CSV text of each pass's measures, thinned on long runs so that a run of
// any length gives at most about 20,000 lines and its curve on a logarithmic pass axis has no
// gap. A file may hold several sections, each opened by a header line.
//
// The log may be read while it is written (plotted during a long run): it only ever holds whole
// lines. They are held and written a stretch at a time, the header at once; a write that fails
// part way is cut back to its whole lines, and nothing is written after it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "training/pass_measures.hpp"

namespace synova {

// The smallest page a file's cache is kept in: a reader sees a file's size grow by such pages
// while a write is copied in.
inline constexpr long long file_page_bytes = 4096;

// Where the piece of `text` that starts at `from`, to be written at file offset `offset`, ends:
// at the last line end within the offset's page, or, when a line straddles the page's end, at
// that line's end; the whole rest when it fits in the page.
std::size_t page_piece_end(std::string_view text, std::size_t from, long long offset);

// The header "pass,max_error,mse,within" then one line per pass written: the pass, its largest
// output error ("%f"), its mean squared error (the shortest decimal that reads back as the same
// double) and the pairs that needed no update. With held-out pairs the header and each line go on
// with "val_max_error,val_mse,val_within", the same measures of those pairs after the pass. Pass 1
// and the last pass of every stretch are always written, and so is the best held-out pass so far
// once a later pass is written; in between every pass while there are few, then passes spaced by
// a constant ratio.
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

  // Starts a section: the header line, with the held-out columns or without, written at once;
  // its passes are thinned afresh from pass 1.
  void start_section(bool held_out = false);

  // Every completed pass, in order; cheap when the pass is not written. held_out: the held-out
  // measures (a section opened with its columns); best: this pass is the best held-out pass so far.
  void record(long pass, const pass_measures& training, const pass_measures* held_out = nullptr, bool best = false) {
    const line l{pass, training, held_out != nullptr ? *held_out : pass_measures{}};
    if (best) held_best_.pass = 0;
    if (pass >= next_written_) {
      write_spaced(l);
    } else {
      held_line_ = l;
      if (best) held_best_ = l;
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
  struct line {
    long pass = 0;  // 0: none
    pass_measures training;
    pass_measures held_out;
  };
  void write_spaced(line l);  // by value: it may be held_line_ itself
  void write_line(const line& l);
  void write_held();

  int fd_ = -1;
  bool cut_back_ = false;  // a regular file opened here: a torn write is cut back to whole lines
  bool failed_ = false;
  int error_ = 0;
  bool held_out_columns_ = false;
  std::string held_;       // whole lines not yet written
  long next_written_ = 1;  // the next pass that is written
  line held_line_;         // the last pass recorded and not written
  line held_best_;         // the best held-out pass, not written
};

}  // namespace synova
