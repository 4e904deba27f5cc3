/*
 * Runs one input or training pair at a time over packed copies of the weights, through kernels
 * chosen once for the processor's vector width. A pair goes forward; when the output errors are
 * not all within epsilon, the error signals are formed from the last layer down and the weights
 * are then updated. The first layer's update may stay pending until the next forward pass, and the
 * later layers' may wait with it, so the packed weights are current only after finish_updates. The
 * network's own record lags behind until sync writes it. Large layers are split among a team's
 * members in disjoint blocks or columns.
 */
#include "engine/trainer_vector.hpp"

#include <xmmintrin.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "engine/trainer_bias_row.hpp"
#include "engine/transfer.hpp"

namespace synova {

namespace {

constexpr unsigned fault_flags = 0x0D;  // in MXCSR: invalid operation, division by zero, overflow

}  // namespace

vector_trainer::vector_kernels vector_trainer::kernels_of(kernel_path path) {
  switch (path) {
    case kernel_path::avx2:
      return {4,
              kernels::float_chain_blocks_avx2,
              kernels::forward_avx2,
              kernels::hidden_sums_avx2,
              kernels::update_avx2,
              kernels::updated_forward_avx2,
              kernels::logistic_avx2};
    case kernel_path::avx512:
      return {8,
              kernels::few_blocks,
              kernels::forward_avx512,
              kernels::hidden_sums_avx512,
              kernels::update_avx512,
              kernels::updated_forward_avx512,
              kernels::logistic_avx512};
    case kernel_path::plain:
    case kernel_path::scalar: break;
  }
  // With NDEBUG the assert is gone; the abort still stops a plain or scalar path from running off
  // the end of a function that must return a value.
  assert(false && "vector kernels for a vector path only");
  std::abort();
}

// k_ is declared before layers_, and layers_ before the vectors sized from it, so the initialisers
// run in the order they depend on: the packing needs the kernels' block height first.
vector_trainer::vector_trainer(network& n, const trainer_plan& plan)
    : n_(n),
      k_(kernels_of(plan.path)),
      layers_(pack_layers(n, k_.height, k_.blocks_with_floats)),
      error_(static_cast<std::size_t>(n.nodes_in_layer.back()), 0.0f),
      held_inputs_(layers_[0].xd.size(), 0.0),
      shared_(layers_.size(), false),
      threads_(plan.threads) {
  assert(is_vector_path(plan.path) && path_available(plan.path));
  // With a single layer there would be no layers_[1] below, and the unsigned L - 2 in train_pair
  // would wrap to a huge index.
  assert(n.N >= 2 && "the backward pass runs from layer N-2 down to 1");
  // The first layer's update is held back beyond few_blocks blocks (train_pair), and the held
  // update keeps no floats: that layer's sums split instead.
  if (k_.updated_forward != nullptr && layers_[1].blocks > kernels::few_blocks)
    std::vector<float>().swap(layers_[0].packed_floats);
  const int threads = plan.threads;
  if (threads > 1) {
    for (std::size_t l = 0; l + 1 < layers_.size(); ++l)
      shared_[l] = static_cast<std::size_t>(n.W[l]->Rows) * static_cast<std::size_t>(n.W[l]->Cols) >= plan.shared_from;
    // Threads are started only if some layer is large enough to share; otherwise team_ stays null,
    // and the shared branches, which use it unchecked, are not taken.
    if (std::find(shared_.begin(), shared_.end(), true) != shared_.end()) {
      try {
        team_ = std::make_unique<thread_team>(threads, plan.cores);
      } catch (const std::system_error&) {
        // No thread to be had (a process limit, a pids cgroup): the caller does all the work,
        // with the same bits.
        shared_.assign(shared_.size(), false);
        threads_ = 1;
        // Leaving here keeps held_signals_ empty and tail_waits_ false, which sends the held
        // update to layer 1's own signals and makes the later layers' updates at once.
        return;
      }
      std::size_t most_chunks = 0;
      // results_ is sized once for the layer with the most chunks, so shared_forward can index it
      // by chunk without allocating during training.
      for (std::size_t l = 0; l + 1 < layers_.size(); ++l)
        most_chunks = std::max(most_chunks, chunks_of(layers_[l + 1].blocks).chunks);
      results_.resize(most_chunks);
      if (shared_[0]) inputs_.resize(static_cast<std::size_t>(threads), member_inputs(layers_[0].x.size()));
      if (shared_[0]) held_signals_.assign(layers_[1].delta.size(), 0.0f);
      tail_waits_ = tail_can_wait();
      // The size must equal that of layer 1's xd, because train_pair swaps the two vectors.
      if (tail_waits_) held_outputs_.assign(layers_[1].xd.size(), 1.0);
    }
  }
}

// Aims at two chunks per member, but at least one item in each and no more than most_chunks in
// all. With 100 blocks and 4 members, where most_chunks does not force more, a chunk is 100 / 8 =
// 12 blocks: 9 chunks, the last with 4. With 3 blocks it is one block each. Needs a team.
vector_trainer::chunking vector_trainer::chunks_of(std::size_t items) const {
  const auto members = static_cast<std::size_t>(team_->members());
  const std::size_t per = std::max<std::size_t>(
      {1, items / (2 * members), (items + thread_team::most_chunks - 1) / thread_team::most_chunks});
  return {items, per, (items + per - 1) / per};
}

// The pair's number decides whether a member's own copy is usable; a null answer from of_pair
// falls back on the caller's array, which must therefore hold the same pair.
const double* vector_trainer::inputs_for(int member, std::uint64_t pair, const double* callers) const {
  if (member == 0) return callers;
  const double* own = inputs_[static_cast<std::size_t>(member)].of_pair(pair);
  return own != nullptr ? own : callers;
}

void vector_trainer::forward_blocks(std::size_t l, share blocks, bool held, bool sums_in_range, int member) {
  packed_layer& prev = layers_[l];
  packed_layer& next = layers_[l + 1];
  const std::size_t h = k_.height;
  const std::size_t cols = prev.x.size();
  // Weights lie block after block, h rows by cols each. For h = 4, cols = 10 and first block 2,
  // the weights start at 80 and the sums at node next.first + 8.
  const std::size_t offset = blocks.first * h * cols;
  float* const sums = next.net.data() + next.first + blocks.first * h;
  const std::size_t count = blocks.end - blocks.first;
  if (count == 0) return;
  const double* xd = prev.xd.data();
  const float* xf = prev.x.data();
  if (l == 0 && member != 0) {
    member_inputs& own = inputs_[static_cast<std::size_t>(member)];
    // The held pair's number goes along because the held update below asks for that pair's inputs
    // as well as this one's.
    own.take(pair_inputs_, pair_, held ? held_pair_ : no_pair);
    xd = own.doubles();
    xf = own.floats();
  }
  if (held) {
    // Without a copy, delta still holds the held pair's signals: the backward pass that overwrites
    // it comes after this forward pass.
    const float* signals = l == 0 && !held_signals_.empty() ? held_signals_.data() : next.delta.data();
    k_.updated_forward(prev.packed.data() + offset, count, cols, xd,
                       {signals + next.first + blocks.first * h, held_beta_,
                        l == 0 ? inputs_for(member, held_pair_, held_inputs_.data()) : held_inputs_.data()},
                       sums);
  } else {
    float* const floats = prev.floats();
    k_.forward(prev.packed.data() + offset, floats != nullptr ? floats + offset : nullptr, count, cols, xd, xf,
               sums_in_range, sums);
  }
}

// The last block may reach past the layer's nodes, so the end is clipped: with h = 4 and 10 rows,
// block 2 covers rows 8 and 9 only. An empty range answers 1.0, which no logistic output exceeds.
std::uint32_t vector_trainer::logistic_blocks(std::size_t l, share blocks) {
  packed_layer& next = layers_[l + 1];
  const std::size_t h = k_.height;
  const std::size_t rows = next.x.size() - next.first;
  const std::size_t from = blocks.first * h;
  const std::size_t to = std::min(blocks.end * h, rows);
  if (from >= to) return magnitude_bits(1.0f);
  const std::size_t node = next.first + from;
  return k_.logistic(next.net.data() + node, next.x.data() + node, next.xd.data() + node, to - from);
}

// Each member takes the same rows at every pair where it can, so that their weights stay in
// its cache, and the kernels take them in one call. The exponentials' flags are kept apart
// from the sums': one thread takes every sum before any exponential, so after a fault the
// caller takes the exponentials again in node order, from the sums, and raises the first
// fault as one thread would.
std::uint32_t vector_trainer::shared_forward(std::size_t l, bool held, bool sums_in_range) {
  const chunking chunks = chunks_of(layers_[l + 1].blocks);
  // Read and cleared before the phase starts. The caller then updates W[1] and beyond inside this
  // phase, in time for their own forward passes, which follow it.
  const bool tail = held && tail_held_;
  tail_held_ = false;
  share_out(
      chunks,
      [&](int m, std::size_t from, std::size_t to) {
    // Only the run's first entry is filled, but the merge below reads each chunk's. For chunks 3
    // to 5, entry 3 gets the result while 4 and 5 must be neutral, or an earlier phase's values
    // would count again.
    for (std::size_t c = from; c < to; ++c) results_[c] = member_result{magnitude_bits(1.0f), 0, false};
    member_result& r = results_[from];
    const share taken = chunks.run(from, to);
    forward_blocks(l, taken, held, sums_in_range, m);
    const unsigned before = _mm_getcsr();
    // Starting from clear flags lets r.flags show the exponentials' faults alone; those of the
    // sums stay in `before`, which is put back afterwards.
    _mm_setcsr(before & ~fault_flags);
    try {
      r.largest = logistic_blocks(l, taken);
    } catch (...) {
      // Noted, not thrown, so that the remaining runs still form their sums, which the caller
      // needs to repeat the exponentials.
      r.failed = true;
    }
    r.flags = _mm_getcsr() & fault_flags;
    _mm_setcsr(before);
      },
      [&] {
        if (tail) finish_tail();
      });
  std::uint32_t largest = 0;
  unsigned flags = 0;
  bool failed = false;
  for (std::size_t c = 0; c < chunks.chunks; ++c) {
    const member_result& r = results_[c];
    largest = std::max(largest, r.largest);
    flags |= r.flags;
    failed = failed || r.failed;
  }
  // Comes before the flags are merged: the repeated pass raises its own, and only as far as one
  // thread would have got.
  if (failed) return logistic_blocks(l, {0, chunks.items});
  if (flags != 0) _mm_setcsr(_mm_getcsr() | flags);
  return largest;
}

// The same arithmetic as the plain engine, in the same order per value. The derivative of a
// logistic node is formed from its float output, which is the rounded logistic of its net input.
void vector_trainer::forward(const float* inputs) {
  const std::size_t L = layers_.size();
  packed_layer& in = layers_[0];
  const std::size_t count = in.x.size() - 1;
  in.x[0] = 1.0f;
  in.xd[0] = 1.0;
  std::copy(inputs, inputs + count, in.x.begin() + 1);
  // Magnitudes are compared as integers: 1.0 is 0x3F800000 and 2.0 is 0x40000000, so the larger
  // bits are the larger value. The floor of 1.0 stands for the bias input in slot 0.
  in.largest = std::max(magnitude_bits(1.0f), kernels::widen_avx2(inputs, in.xd.data() + 1, count));
  pair_inputs_ = inputs;
  // Pairs are told apart by number and not by address, since a caller may present new values in
  // the same buffer.
  ++pair_;
  for (std::size_t l = 0; l + 1 < L; ++l) {
    packed_layer& next = layers_[l + 1];
    packed_layer& prev = layers_[l];
    const auto cols = static_cast<double>(prev.x.size());
    // A sum is at most the largest weight times the columns times the largest input: 0.5, 100 and
    // 2.0 give 100.
    bool in_range = sum_stays_in_range(prev.weight_bound * cols, prev.largest);
    // The bound is found again from the weights as the held update leaves them.
    if (!in_range) finish_updates();
    // The bound grows by an estimate at each update and can become far too loose. One scan
    // replaces it with the true largest weight, and bound_is_exact spares further scans until the
    // weights change again.
    if (!in_range && !prev.bound_is_exact) {
      prev.weight_bound = largest_magnitude(prev.packed);
      prev.bound_is_exact = true;
      in_range = sum_stays_in_range(prev.weight_bound * cols, prev.largest);
    }
    // A hidden layer's bias node is 1.0 without an exponential, whatever its net input. A sum
    // that might overflow is formed now, raising the flags as the plain pass would before any
    // exponential of the layer.
    if (next.first == 1) {
      next.x[0] = 1.0f;
      next.xd[0] = 1.0;
      next.bias_net_due = true;
      if (bias_net_might_overflow(prev)) form_bias_net(prev, next);
    }
    // Made in the sums, before any exponential can fail.
    const bool held = l == 0 && update_held_;
    if (held) update_held_ = false;
    if (shared_[l]) {
      next.largest = shared_forward(l, held, in_range);
    } else {
      forward_blocks(l, {0, next.blocks}, held, in_range, 0);
      next.largest = logistic_blocks(l, {0, next.blocks});
    }
  }
}

// The result points into the output layer, so the next pass overwrites it. Clearing missed_ makes
// sync write net inputs instead of an earlier pair's slopes.
const float* vector_trainer::forward_only(const float* inputs) {
  forward(inputs);
  presented_ = true;
  missed_ = false;
  return layers_.back().x.data();
}

// Works in place: delta comes in holding the weighted error sums and leaves holding the signals,
// so a column must be taken exactly once per pair.
void vector_trainer::node_deltas(std::size_t h, share columns) {
  packed_layer& y = layers_[h];
  std::size_t j = columns.first;
  if (j == 0 && j < columns.end) {
    y.slope[0] = sigmoid00D(y.net[0]);
    y.delta[0] = static_cast<float>(static_cast<double>(y.delta[0]) * static_cast<double>(y.slope[0]));
    j = 1;
  }
  if (j < columns.end)
    kernels::logistic_deltas_avx2(y.x.data() + j, y.delta.data() + j, y.slope.data() + j, y.delta.data() + j,
                                  columns.end - j);
}

void vector_trainer::hidden_columns(std::size_t h, share columns) {
  packed_layer& y = layers_[h];
  const packed_layer& z = layers_[h + 1];
  if (columns.first >= columns.end) return;
  // A bias node's signal of zero adds a zero to a sum of +0: the sums start from row 1.
  const auto rows = static_cast<std::size_t>(z.width) - z.first;
  // Members write separate column ranges of y.delta but read all of z's signals, so the layer
  // above must be finished before this one starts.
  k_.hidden_sums(y.packed.data(), rows, y.x.size(), columns.first, columns.end, z.delta.data() + z.first,
                 y.delta.data());
  node_deltas(h, columns);
}

void vector_trainer::update_blocks(std::size_t l, share blocks, double beta, const double* x, std::uint64_t pair,
                                   int member) {
  packed_layer& y = layers_[l];
  if (l == 0) x = inputs_for(member, pair, x);
  const packed_layer& z = layers_[l + 1];
  if (blocks.first >= blocks.end) return;
  const std::size_t cols = y.x.size();
  const std::size_t offset = blocks.first * k_.height * cols;
  float* const floats = y.floats();
  k_.update(y.packed.data() + offset, floats != nullptr ? floats + offset : nullptr, blocks.end - blocks.first, cols,
            z.delta.data() + z.first + blocks.first * k_.height, beta, x);
}

// `pair` must be the number of the pair x came from. For a held update that is held_pair_, as
// pair_ has already moved on when the next pass runs.
void vector_trainer::update(std::size_t l, double beta, const double* x, std::uint64_t pair) {
  const std::size_t blocks = layers_[l + 1].blocks;
  if (shared_[l]) {
    const chunking chunks = chunks_of(blocks);
    share_out(chunks, [&](int m, std::size_t from, std::size_t to) {
      update_blocks(l, chunks.run(from, to), beta, x, pair, m);
    });
  } else {
    update_blocks(l, {0, blocks}, beta, x, pair, 0);
  }
}

int vector_trainer::train_pair(const float* pair) {
  const std::size_t L = layers_.size();
  forward(pair);
  // The targets follow the inputs directly, and x has one slot more for the bias: with 3 inputs
  // x.size() is 4 and the targets start at pair + 3.
  const float* targets = pair + (layers_[0].x.size() - 1);

  packed_layer& out = layers_[L - 1];
  const int within =
      kernels::output_errors_avx2(targets, out.x.data(), error_.size(), n_.epsilon, n_.MAXERR, error_.data());
  presented_ = true;
  missed_ = within == 0;
  // This pair changes no weight, though its forward pass may have made the previous pair's held
  // update.
  if (within != 0) return within;
  any_miss_ = true;

  // No slopes are kept for the output layer, hence the null: sync writes its net inputs in either
  // case.
  kernels::logistic_deltas_avx2(out.x.data(), error_.data(), nullptr, out.delta.data(), error_.size());
  // All signals are formed before any weight moves, since each layer's sums read the weights the
  // forward pass used. Stopping at 1 also keeps the unsigned h from wrapping.
  for (std::size_t h = L - 2; h >= 1; --h) {
    const packed_layer& z = layers_[h + 1];
    const std::size_t cols = layers_[h].x.size();
    // hidden_columns leaves out row 0, so a nonzero bias signal needs this separate path, which
    // the caller takes alone for the whole layer.
    if (z.first == 1 && z.delta[0] != 0.0f) {
      hidden_sums_from_bias(layers_[h], z, k_.height);
      node_deltas(h, {0, cols});
    } else if (shared_[h]) {
      // Shared in whole groups of columns, as the kernels take them.
      const chunking chunks = chunks_of((cols + k_.height - 1) / k_.height);
      team_->run_runs(chunks.chunks, [&](int, std::size_t from, std::size_t to) {
        const share g = chunks.run(from, to);
        // Both ends are clipped because the last group may be partial: 10 columns at height 4 make
        // 3 groups, the last being columns 8 and 9.
        hidden_columns(h, {std::min(g.first * k_.height, cols), std::min(g.end * k_.height, cols)});
      });
    } else {
      hidden_columns(h, {0, cols});
    }
  }
  const double beta = static_cast<double>(n_.beta);
  for (std::size_t l = 0; l + 1 < L; ++l) {
    const packed_layer& z = layers_[l + 1];
    packed_layer& y = layers_[l];
    // A weight moves by at most beta times the largest signal times the largest input, so the
    // bound can follow without reading the weights: 0.1, 0.5 and 1.0 add about 0.05.
    y.weight_bound = grown_bound(y.weight_bound, beta,
                                 kernels::largest_bits_avx2(z.delta.data() + z.first, z.blocks * k_.height), y.largest);
    y.bound_is_exact = false;
    // The bias row lies outside the blocks and is updated at once even when they wait. This must
    // precede the swap below, while y.xd still holds this pair's inputs.
    if (z.first == 1) update_bias_row(y, z.delta[0], beta);
    if (l == 0 && k_.updated_forward != nullptr && z.blocks > kernels::few_blocks) {
      // Held back for the next forward pass, which then reads the weights once for both.
      held_beta_ = beta;
      // A swap saves a copy; the older inputs that come back in y.xd are overwritten by the next
      // forward pass.
      std::swap(y.xd, held_inputs_);
      held_pair_ = pair_;
      update_held_ = true;
      if (!held_signals_.empty()) std::copy(z.delta.begin(), z.delta.end(), held_signals_.begin());
    } else if (l >= 1 && tail_waits_) {
      assert(update_held_ && "the later layers' updates wait with the first's");
      tail_held_ = true;
    } else {
      update(l, beta, y.xd.data(), pair_);
    }
  }
  // Done after the loop, once nothing more reads layer 1's outputs for this pair. The next forward
  // pass refills the vector that comes back, bias slot included.
  if (tail_held_) std::swap(layers_[1].xd, held_outputs_);
  return within;
}

bool vector_trainer::tail_can_wait() const {
  if (team_ == nullptr || layers_.size() < 3 || !shared_[0] || k_.updated_forward == nullptr ||
      layers_[1].blocks <= kernels::few_blocks)
    return false;
  // finish_tail runs inside a phase of the team, so no update it makes may need the team itself.
  return std::find(shared_.begin() + 1, shared_.end(), true) == shared_.end();
}

// Only layer 1's outputs are being rewritten meanwhile; those of layers 2 and up, and the signals,
// still belong to the held pair.
void vector_trainer::finish_tail() {
  tail_held_ = false;
  for (std::size_t l = 1; l + 1 < layers_.size(); ++l)
    update(l, held_beta_, l == 1 ? held_outputs_.data() : layers_[l].xd.data(), held_pair_);
}

void vector_trainer::finish_updates() {
  // The tail is held only together with the first layer's update, so this one flag covers both,
  // and a second call does nothing.
  if (!update_held_) return;
  if (tail_held_) finish_tail();
  update(0, held_beta_, held_inputs_.data(), held_pair_);
  update_held_ = false;
}

// Leaves the network's record and the flags for sync alone, so a later sync still writes
// everything due.
void vector_trainer::copy_weights(float* into) {
  finish_updates();
  unpack_weights(layers_, k_.height, n_, into);
}

void vector_trainer::sync() {
  finish_updates();
  if (!presented_) return;
  const std::size_t L = layers_.size();
  for (std::size_t l = 0; l < L; ++l) {
    const packed_layer& y = layers_[l];
    for (std::size_t j = 0; j < y.x.size(); ++j) n_.X[l]->Matrix[j][0] = y.x[j];
    if (l == 0) continue;
    const bool hidden = l + 1 < L;
    if (hidden && !missed_ && y.bias_net_due) form_bias_net(layers_[l - 1], layers_[l]);
    for (std::size_t j = 0; j < y.x.size(); ++j) {
      // After a pair that updated the weights, a hidden layer's NET receives the slopes in place
      // of the net inputs.
      n_.NET[l]->Matrix[j][0] = hidden && missed_ ? y.slope[j] : y.net[j];
      // The signals are those of the last pair that missed, which need not be the last pair
      // presented.
      if (any_miss_) n_.DELTA[l]->Matrix[j][0] = y.delta[j];
    }
  }
  for (std::size_t i = 0; i < error_.size(); ++i) n_.ERROR->Matrix[i][0] = error_[i];
  // Skipped when no pair has missed since the last sync, as the record's weights are then already
  // current.
  if (any_miss_) unpack_weights(layers_, k_.height, n_);
  presented_ = false;
  any_miss_ = false;
}

}  // namespace synova
