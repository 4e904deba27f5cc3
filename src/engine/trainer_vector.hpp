// The vector paths' step: a pair through the kernels over the packed weights, the same
// arithmetic as the plain engine in the same order per value. The first layer's update may be
// held back and made in the next pair's forward pass, in one pass over its weights for both.
// With a team of threads, the rows of each large layer (its columns, for the error signals)
// are shared among the members; each value is still formed by one member in the plain order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/kernels.hpp"
#include "engine/network.hpp"
#include "engine/thread_team.hpp"
#include "engine/trainer_inputs.hpp"
#include "engine/trainer_packing.hpp"
#include "engine/trainer_plan.hpp"

namespace synova {

class vector_trainer {
 public:
  // The plan's path is avx2 or avx512, and this processor has it. With plan.threads > 1, the
  // work on a layer of at least plan.shared_from weights is shared among that many threads, the
  // caller's included; thread i > 0 runs on plan.cores[i] where given. Where no thread can be
  // started, the caller does all the work alone (threads() is then 1).
  vector_trainer(network& n, const trainer_plan& plan);

  int threads() const { return threads_; }

  int train_pair(const float* pair);
  const float* forward_only(const float* inputs);
  void finish_updates();
  const float* output_errors() const { return error_.data(); }
  // Every update made, the weights W[0], W[1], ... row-major into `into`.
  void copy_weights(float* into);

  // Writes the weights and the last pair's vectors back into the network.
  void sync();

  // The team's threads sleep until the next pair.
  void rest() {
    if (team_) team_->rest();
  }

 private:
  // The kernels of a vector path, the height of its row blocks, and up to how many blocks its
  // forward pass runs faster with a float copy of the weights (0: never).
  struct vector_kernels {
    std::size_t height;
    std::size_t blocks_with_floats;
    void (*forward)(const double*, const float*, std::size_t, std::size_t, const double*, const float*, bool,
                    float*);
    void (*hidden_sums)(const double*, std::size_t, std::size_t, std::size_t, std::size_t, const float*, float*);
    void (*update)(double*, float*, std::size_t, std::size_t, const float*, double, const double*);
    // The update held back and the next forward sums in one pass (null: never held back).
    void (*updated_forward)(double*, std::size_t, std::size_t, const double*, const kernels::held_update&, float*);
    std::uint32_t (*logistic)(const float*, float*, double*, std::size_t);
  };
  static vector_kernels kernels_of(kernel_path path);

  // Items [first, end) of a layer: blocks of rows, or groups of columns.
  struct share {
    std::size_t first, end;
  };
  // A layer's items in chunks for the team: a few per member, so that the others can take over
  // from one that falls behind.
  struct chunking {
    std::size_t items, per_chunk, chunks;
    // The items of chunks [from, to).
    share run(std::size_t from, std::size_t to) const { return {from * per_chunk, std::min(items, to * per_chunk)}; }
  };
  chunking chunks_of(std::size_t items) const;
  // Runs job(member, from, to) over the chunks on the team. Chunks as large as the kernels'
  // largest group of blocks are taken one at a time, even in a member's own run, so that a
  // member slowed by the machine leaves the rest of its run to the others; smaller ones in
  // whole runs, which the kernels take in fewer, larger groups.
  template <typename Job, typename First>
  void share_out(const chunking& chunks, const Job& job, const First& first) {
    if (chunks.per_chunk >= whole_group) {
      team_->run(chunks.chunks, [&](int m, std::size_t c) { job(m, c, c + 1); }, first);
    } else {
      team_->run_runs(chunks.chunks, job, first);
    }
  }
  template <typename Job>
  void share_out(const chunking& chunks, const Job& job) {
    share_out(chunks, job, [] {});
  }
  static constexpr std::size_t whole_group = 8;  // the largest group of blocks the kernels take at once

  void forward(const float* inputs);
  // The sums of layer l+1's rows in blocks [first, end), the held update made first where
  // `held`; then their outputs, returning the largest |output| as bits.
  void forward_blocks(std::size_t l, share blocks, bool held, bool sums_in_range, int member);
  // The first layer's inputs as doubles for a member: of pair number `pair`, which the caller
  // has in `callers`.
  const double* inputs_for(int member, std::uint64_t pair, const double* callers) const;
  std::uint32_t logistic_blocks(std::size_t l, share blocks);
  std::uint32_t shared_forward(std::size_t l, bool held, bool sums_in_range);
  // The error signals of layer h's nodes in columns [first, end).
  void hidden_columns(std::size_t h, share columns);
  void node_deltas(std::size_t h, share columns);
  // x: the inputs of pair number `pair`.
  void update_blocks(std::size_t l, share blocks, double beta, const double* x, std::uint64_t pair, int member);
  void update(std::size_t l, double beta, const double* x, std::uint64_t pair);
  // Where the first layer's work is shared and held back and no later layer's is shared, the
  // later layers' updates of a pair are held back too and made by the caller at the start of
  // the next pair's shared phase, while the others begin their rows: they read nothing the
  // phase writes but layer 1's outputs, which are kept aside for them.
  bool tail_can_wait() const;
  void finish_tail();

  network& n_;
  vector_kernels k_;
  std::vector<packed_layer> layers_;
  std::vector<float> error_;
  bool update_held_ = false;          // the first layer's weights wait for the last pair's update
  bool tail_waits_ = false;           // tail_can_wait(), fixed at the start
  bool tail_held_ = false;            // the later layers' weights wait for it too
  std::vector<double> held_outputs_;  // layer 1's outputs of the held pair, for W[1]'s update
  double held_beta_ = 0.0;            // its learning rate
  std::vector<double> held_inputs_;   // its inputs (the signals are still in layers_[1].delta)
  // Where the first layer's work is shared, a copy of layer 1's signals for the held update,
  // which the other members read: the caller forms them on lines of its own, which no other
  // core holds, and writes the copy in one pass at the end of the pair.
  std::vector<float> held_signals_;
  std::uint64_t pair_ = 0;            // counts the pairs presented: the number of the last
  std::uint64_t held_pair_ = no_pair; // the number of the pair whose update is held back
  bool presented_ = false;  // a pair has run since the last sync
  bool missed_ = false;     // the last pair updated the weights
  bool any_miss_ = false;   // some pair has updated the weights since the last sync

  std::unique_ptr<thread_team> team_;  // null for one thread
  std::vector<bool> shared_;           // the work on W[l] is shared by the team
  int threads_;                        // as asked, or 1 when no thread could be started
  struct alignas(64) member_result {
    std::uint32_t largest = 0;  // of the outputs it formed
    unsigned flags = 0;         // the fault flags its exponentials raised
    bool failed = false;        // one of them raised a fault
  };
  std::vector<member_result> results_;  // of the last phase, at each run's first chunk
  std::vector<member_inputs> inputs_;   // per member but the caller, where the first layer is shared
  const float* pair_inputs_ = nullptr;  // the inputs of the pair in the forward pass
};

}  // namespace synova
