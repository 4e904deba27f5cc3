#include "propagation/parallel_results.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cfenv>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/fault.hpp"
#include "engine/memory_shortage.hpp"
#include "engine/network_copy.hpp"
#include "engine/thread_team.hpp"
#include "engine/trainer.hpp"
#include "files/number_scan.hpp"
#include "files/number_stream.hpp"
#include "files/safe_save.hpp"
#include "propagation/result_lines.hpp"
#include "propagation/wave_values.hpp"

namespace synova {

namespace {

// A wave is this much text per thread, cut into pieces of about parse_piece bytes, and its
// observations into runs of observations_per_run.
constexpr std::size_t wave_bytes_per_thread = 128 * 1024;
constexpr std::size_t parse_piece = 16 * 1024;
constexpr std::size_t observations_per_run = 32;
constexpr std::size_t read_piece = 128 * 1024;  // of the next wave's text, read by one thread

constexpr bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The entries of a piece of text, read as number_stream reads them, up to the first that is
// no number. Each piece (and each run below) is on cache lines of its own: the threads write
// them side by side.
struct alignas(64) parsed_piece {
  std::string_view text;
  std::vector<float> values;
  std::size_t stop = std::string_view::npos;  // where in text that entry starts

  void parse() {
    values.clear();
    stop = std::string_view::npos;
    std::size_t at = 0;
    for (;;) {
      while (at < text.size() && is_white(text[at])) ++at;
      if (at == text.size()) return;
      const scanned<float> s = scan_real(text.substr(at));
      if (s.status != scan_status::number) {
        stop = at;
        return;
      }
      values.push_back(s.value);
      at += s.consumed;
    }
  }
};

// The results of a run of a wave's observations, or the fault that cut them short.
struct alignas(64) result_run {
  std::size_t first = 0;  // the wave's observations first .. end-1
  std::size_t end = 0;
  std::string text;
  std::size_t written = 0;  // observations whose lines are in text
  std::exception_ptr fault;
  int flags = 0;                // fault flags raised with a floating-point fault
  std::size_t fault_at = 0;     // the observation whose pass met the fault
  bool fault_line_end = false;  // its line starts with the end of the one before
  std::vector<float> gathered;  // an observation's inputs that lie in two parts of the wave's values
};

class parallel_writer {
 public:
  parallel_writer(network& n, number_stream& observations, safe_save& out, bool header, int threads)
      : observations_(observations),
        out_(out),
        inputs_(static_cast<std::size_t>(n.nodes_in_layer.front() - 1)),
        outputs_(static_cast<std::size_t>(n.nodes_in_layer.back())),
        line_end_due_(header) {
    passes_.push_back(std::make_unique<trainer>(n, options_for(1)));
    const kernel_path path = passes_.front()->path();
    for (int m = 1; m < threads; ++m) {
      copies_.push_back(std::make_unique<network_copy>(n));
      passes_.push_back(std::make_unique<trainer>(copies_.back()->get(), path));
    }
    team_ = std::make_unique<thread_team>(threads, std::vector<int>{});
  }

  // While the threads parse a wave, the caller first writes half the wave before; while they
  // propagate it (and read the text of the next, from a regular file), the caller first writes
  // the other half: its share of the work is what is left then.
  results_summary run(bool header) {
    if (header) out_.write(std::to_string(inputs_) + ' ' + std::to_string(outputs_));
    const std::size_t want = static_cast<std::size_t>(team_->members()) * wave_bytes_per_thread;
    std::string_view text = observations_.whole_entries(want);
    while (!text.empty() && !out_.failed()) {
      const std::vector<result_run>& before = runs_[1 - current_];
      const std::size_t count = runs_in_wave_[1 - current_];
      const bool last = parse_wave(text, [&] { write_runs(before, 0, count / 2); });
      const std::optional<number_stream::read_room> room = last ? std::nullopt : observations_.room_to_read(want);
      propagate_wave(room, [&] {
        if (!last && !room) observations_.whole_entries(want);
        write_runs(before, count / 2, count);
        runs_in_wave_[1 - current_] = 0;
      });
      raise_first_fault();
      current_ = 1 - current_;
      if (last) break;
      text = observations_.whole_entries(want);
    }
    write_runs(runs_[1 - current_], runs_in_wave_[1 - current_]);
    const results_summary summary{propagated_, carry_.size()};
    if (out_.failed()) return summary;
    // The inputs of a group the observations broke off in, after the last line's end.
    std::string line;
    append_inputs(line, line_end_due_, carry_.data(), carry_.size());
    out_.write(line);
    return summary;
  }

  // Parses the wave's pieces, the caller running first_work first; true when an entry that is
  // no number ends the observations in it.
  template <typename First>
  bool parse_wave(std::string_view text, First first_work) {
    std::size_t count = 0;
    for (std::size_t start = 0; start < text.size(); ++count) {
      std::size_t cut = std::min(start + parse_piece, text.size());
      while (cut < text.size() && !is_white(text[cut - 1])) ++cut;
      if (pieces_.size() <= count) pieces_.emplace_back();
      pieces_[count].text = text.substr(start, cut - start);
      start = cut;
    }
    in_chunks(
        count, [&](int, std::size_t p) { pieces_[p].parse(); }, first_work);
    // The values in input order up to the first entry that is no number, after the carried ones.
    values_.clear();
    values_.add(carry_);
    std::size_t taken = 0;
    bool stopped = false;
    for (std::size_t p = 0; p < count && !stopped; ++p) {
      values_.add(pieces_[p].values);
      stopped = pieces_[p].stop != std::string_view::npos;
      taken += stopped ? pieces_[p].stop : pieces_[p].text.size();
    }
    observations_.take(taken);
    if (stopped) {
      float ignored = 0.0f;
      observations_.read_real(ignored);  // fails there, as one thread's reading does
    }
    const std::size_t whole = values_.size() / inputs_;
    values_.copy_from(whole * inputs_, next_carry_);
    observations_in_wave_ = whole;
    return stopped;
  }

  void propagate_run(result_run& r, trainer& pass) {
    r.text.clear();
    r.written = 0;
    r.fault = nullptr;
    r.flags = 0;
    std::size_t o = r.first;
    try {
      for (; o < r.end; ++o) {
        const float* x = values_.at(o * inputs_, inputs_, r.gathered);
        const bool line_end = line_end_due_ || o > 0;
        const float* y = pass.forward_only(x);
        if (float_fault_pending()) {
          r.flags = std::fetestexcept(FE_ALL_EXCEPT);
          std::feclearexcept(FE_ALL_EXCEPT);
          r.fault = std::make_exception_ptr(engine_fault(fault{fault_kind::float_error}));
          break;
        }
        append_result_line(r.text, line_end, x, inputs_, y, outputs_);
        ++r.written;
      }
    } catch (...) {
      r.fault = std::current_exception();
      std::feclearexcept(FE_ALL_EXCEPT);
    }
    r.fault_at = o;
    r.fault_line_end = line_end_due_ || o > 0;
  }

  // Propagates and formats the wave's observations in runs, and reads the room's text in pieces
  // beside them; the caller runs first_work first.
  template <typename First>
  void propagate_wave(const std::optional<number_stream::read_room>& room, First first_work) {
    std::vector<result_run>& runs = runs_[current_];
    const std::size_t count = (observations_in_wave_ + observations_per_run - 1) / observations_per_run;
    if (runs.size() < count) runs.resize(count);
    for (std::size_t r = 0; r < count; ++r) {
      runs[r].first = r * observations_per_run;
      runs[r].end = std::min(observations_in_wave_, runs[r].first + observations_per_run);
    }
    const std::size_t reads = room ? (room->size + read_piece - 1) / read_piece : 0;
    if (pieces_read_.size() < reads) pieces_read_.resize(reads);
    in_chunks(
        count + reads,
        [&](int member, std::size_t c) {
          if (c < count) {
            propagate_run(runs[c], *passes_[static_cast<std::size_t>(member)]);
          } else {
            pieces_read_[c - count].got = read_piece_of(*room, c - count);
          }
        },
        first_work);
    if (room) {
      // The text up to the first piece the file did not fill.
      std::size_t got = 0;
      for (std::size_t p = 0; p < reads; ++p) {
        got += pieces_read_[p].got;
        if (pieces_read_[p].got < std::min(read_piece, room->size - p * read_piece)) break;
      }
      observations_.room_read(*room, got);
    }
    runs_in_wave_[current_] = count;
    propagated_ += observations_in_wave_;
    if (observations_in_wave_ > 0) line_end_due_ = true;
    carry_.swap(next_carry_);
  }

  // Piece p of the room, as much of it as the file holds.
  static std::size_t read_piece_of(const number_stream::read_room& room, std::size_t p) {
    const std::size_t from = p * read_piece;
    const std::size_t size = std::min(read_piece, room.size - from);
    std::size_t got = 0;
    while (got < size) {
      const off_t at = room.offset + static_cast<off_t>(from + got);
      const ssize_t n = ::pread(room.fd, room.at + from + got, size - got, at);
      if (n > 0) {
        got += static_cast<std::size_t>(n);
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
    return got;
  }

  // job(member, item) for every item < count, on the team; the caller runs first() first.
  template <typename Job, typename First = void (*)()>
  void in_chunks(
      std::size_t count, const Job& job, const First& first = [] {}) {
    const std::size_t per = (count + thread_team::most_chunks - 1) / thread_team::most_chunks;
    if (per <= 1) {
      team_->run(count, job, first);
      return;
    }
    team_->run((count + per - 1) / per,
               [&](int member, std::size_t c) {
                 for (std::size_t i = c * per; i < std::min(count, (c + 1) * per); ++i) job(member, i);
               },
               first);
  }

  void write_runs(const std::vector<result_run>& runs, std::size_t count) { write_runs(runs, 0, count); }
  void write_runs(const std::vector<result_run>& runs, std::size_t from, std::size_t to) {
    texts_.clear();
    for (std::size_t r = from; r < to; ++r) texts_.push_back(runs[r].text);
    out_.write(texts_);
  }

  // The first fault of the wave in input order is raised after the lines before it, and the
  // line end and inputs of its observation, which the plain loop writes before its pass.
  void raise_first_fault() {
    std::vector<result_run>& runs = runs_[current_];
    for (std::size_t r = 0; r < runs_in_wave_[current_]; ++r) {
      if (!runs[r].fault) continue;
      write_runs(runs, r + 1);
      std::string line;
      append_inputs(line, runs[r].fault_line_end, values_.at(runs[r].fault_at * inputs_, inputs_, runs[r].gathered),
                    inputs_);
      out_.write(line);
      if (runs[r].flags != 0) std::feraiseexcept(runs[r].flags);
      std::rethrow_exception(runs[r].fault);
    }
  }

  number_stream& observations_;
  safe_save& out_;  // the results file
  std::size_t inputs_;
  std::size_t outputs_;
  bool line_end_due_;  // the next line starts with the end of the one before
  std::vector<std::unique_ptr<network_copy>> copies_;
  std::vector<std::unique_ptr<trainer>> passes_;  // one per thread, the caller's on n
  std::unique_ptr<thread_team> team_;
  std::vector<parsed_piece> pieces_;
  wave_values values_;             // the wave's values, from the carried ones on
  std::vector<float> carry_;       // the values of a group begun but not ended
  std::vector<float> next_carry_;  // those the wave being propagated leaves
  std::size_t observations_in_wave_ = 0;
  std::uint64_t propagated_ = 0;  // observations propagated in the waves before
  // The runs of the wave being propagated (current_) and of the one before, not yet written.
  std::vector<result_run> runs_[2];
  std::size_t runs_in_wave_[2] = {0, 0};
  std::vector<std::string_view> texts_;  // the runs being written
  struct alignas(64) piece_read {
    std::size_t got = 0;
  };
  std::vector<piece_read> pieces_read_;  // of the next wave's text
  int current_ = 0;
};

}  // namespace

std::optional<results_summary> write_results_in_waves(network& n, number_stream& observations, safe_save& out,
                                                      bool header, int threads) {
  std::optional<parallel_writer> writer;
  try {
    writer.emplace(n, observations, out, header, threads);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  } catch (const std::system_error&) {
    return std::nullopt;
  } catch (const engine_fault& f) {
    if (f.record().kind != fault_kind::out_of_memory) throw;
    return std::nullopt;
  }
  return writer->run(header);
}

}  // namespace synova
