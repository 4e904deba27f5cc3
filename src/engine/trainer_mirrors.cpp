// The members' copies of the later layers (vector_trainer::mirror): each member takes every
// trained pair through its own copy after the first layer's shared phase, as the caller does.
// What passes between the threads after the phase goes through atomics that a reader checks
// afterwards against the phase count, so that a member held back by the machine reads nothing
// that a later phase is writing: it stops using its copy, and the caller copies its own in.
#include <xmmintrin.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "engine/kernels.hpp"
#include "engine/trainer_vector.hpp"

namespace synova {

namespace {

constexpr unsigned all_flags = 0x3F;  // in MXCSR

// A hint: the line at p is fetched for writing (a no-op where the processor has no such
// prefetch).
__attribute__((target("prfchw"))) void prefetch_for_writing(const void* p) { __builtin_prefetch(p, 1, 3); }

// The lines of [from, from + bytes): an address, since the next pair need not lie there (a
// prefetch faults nowhere).
void prefetch_range(std::uintptr_t from, std::size_t bytes, bool writing) {
  for (std::size_t at = 0; at < bytes; at += 64) {
    const auto* p = reinterpret_cast<const void*>(from + at);
    if (writing) {
      prefetch_for_writing(p);
    } else {
      __builtin_prefetch(p, 0, 3);
    }
  }
}

std::uintptr_t address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// The weights of a layer's matrix and what is known of them, without the vectors of a pair.
void copy_weights_of(const packed_layer& from, packed_layer& to) {
  to.packed = from.packed;
  to.packed_floats = from.packed_floats;
  to.bias_row = from.bias_row;
  to.bias_row_size = from.bias_row_size;
  to.bias_row_zeros = from.bias_row_zeros;
  to.weight_bound = from.weight_bound;
  to.bound_is_exact = from.bound_is_exact;
}

}  // namespace

void vector_trainer::start_mirrors() {
  const auto members = static_cast<std::size_t>(team_->members());
  mirrors_ = std::make_unique<mirror[]>(members);
  for (std::size_t m = 1; m < members; ++m) {
    mirror& me = mirrors_[m];
    me.layers.resize(layers_.size());
    for (std::size_t l = 1; l < layers_.size(); ++l) me.layers[l] = layers_[l];
    me.targets.assign(error_.size(), 0.0f);
    me.error.assign(error_.size(), 0.0f);
  }
  exchange_ = std::make_unique<exchange_slot[]>(exchange_slots);
  const std::size_t rows = layers_[1].blocks * k_.height;
  for (std::uint32_t s = 0; s < exchange_slots; ++s) {
    exchange_[s].targets = std::vector<std::atomic<float>>(error_.size());
    exchange_[s].outputs = std::vector<float_line>((rows + 15) / 16);
  }
  mirror_chunks_ = chunks_of(layers_[1].blocks).chunks;
  mirrored_ = true;
}

// The fence before the stores: a member that reads one of them and then sees an earlier phase
// count can have read nothing of this phase (see mirror_pair).
void vector_trainer::open_slot(std::uint32_t phase) {
  slot_ = phase % exchange_slots;
  exchange_slot& s = exchange_[slot_];
  std::atomic_thread_fence(std::memory_order_release);
  s.training.store(targets_ != nullptr, std::memory_order_relaxed);
  s.failed.store(false, std::memory_order_relaxed);
  s.trained.store(trained_, std::memory_order_relaxed);
  s.beta.store(n_.beta, std::memory_order_relaxed);
  s.epsilon.store(n_.epsilon, std::memory_order_relaxed);
  if (targets_ != nullptr)
    for (std::size_t i = 0; i < error_.size(); ++i) s.targets[i].store(targets_[i], std::memory_order_relaxed);
}

void vector_trainer::publish_outputs(int member, share blocks, bool failed) {
  exchange_slot& s = exchange_[slot_];
  const packed_layer& hidden = layers_[1];
  const std::size_t rows = hidden.x.size() - hidden.first;
  const std::size_t to = std::min(blocks.end * k_.height, rows);
  if (member != 0) {
    mirror& me = mirrors_[static_cast<std::size_t>(member)];
    if (me.rows_to <= me.rows_from) me.rows_from = blocks.first * k_.height;
    me.rows_to = to;
    me.next_inputs = address(pair_inputs_) + (layers_[0].x.size() - 1 + error_.size()) * sizeof(float);
  }
  std::atomic_thread_fence(std::memory_order_release);
  for (std::size_t r = blocks.first * k_.height; r < to; ++r)
    s.output(r).store(hidden.x[hidden.first + r], std::memory_order_relaxed);
  if (failed) s.failed.store(true, std::memory_order_relaxed);
}

const float* vector_trainer::held_signals(int member) const {
  if (member == 0 || !mirrored_) return layers_[1].delta.data();
  const mirror& me = mirrors_[static_cast<std::size_t>(member)];
  if (me.stale.load(std::memory_order_acquire) || me.trained != trained_) return layers_[1].delta.data();
  return me.layers[1].delta.data();
}

void vector_trainer::refresh_mirrors() {
  if (stale_mirrors_.load(std::memory_order_acquire) == 0) return;
  const auto members = static_cast<std::size_t>(team_->members());
  for (std::size_t m = 1; m < members; ++m) {
    mirror& me = mirrors_[m];
    if (!me.stale.load(std::memory_order_acquire)) continue;
    // Only the weights and the hidden layer's signals: the outputs are being formed.
    for (std::size_t l = 1; l + 1 < layers_.size(); ++l) copy_weights_of(layers_[l], me.layers[l]);
    me.layers[1].delta = layers_[1].delta;
    me.trained = trained_;
    me.stale.store(false, std::memory_order_release);
    stale_mirrors_.fetch_sub(1, std::memory_order_relaxed);
  }
}

void vector_trainer::mirror_pair_of(void* trainer, int member, std::uint32_t phase) {
  static_cast<vector_trainer*>(trainer)->mirror_pair(member, phase);
}

int vector_trainer::later_forward(layer_set& ly, const float* targets, float epsilon, float& maxerr, float* error) {
  for (std::size_t l = 1; l + 1 < ly.size(); ++l) forward_layer(ly, l);
  const packed_layer& out = ly.back();
  return kernels::output_errors_avx2(targets, out.x.data(), error_.size(), epsilon, maxerr, error);
}

// The same steps as the caller's train_pair from the hidden layer on, in the same order; the
// caller's flags and faults are its own, so a member's are dropped.
void vector_trainer::mirror_pair(int member, std::uint32_t phase) {
  mirror& me = mirrors_[static_cast<std::size_t>(member)];
  if (me.stale.load(std::memory_order_acquire)) return;
  const auto go_stale = [&] {
    me.stale.store(true, std::memory_order_release);
    stale_mirrors_.fetch_add(1, std::memory_order_release);
  };
  if (!team_->await_phase_end(phase, mirror_chunks_)) return go_stale();
  const exchange_slot& s = exchange_[phase % exchange_slots];
  const bool training = s.training.load(std::memory_order_relaxed);
  const bool failed = s.failed.load(std::memory_order_relaxed);
  const std::uint64_t trained = s.trained.load(std::memory_order_relaxed);
  const double beta = static_cast<double>(s.beta.load(std::memory_order_relaxed));
  const float epsilon = s.epsilon.load(std::memory_order_relaxed);
  packed_layer& hidden = me.layers[1];
  const std::size_t rows = hidden.x.size() - hidden.first;
  for (std::size_t r = 0; r < rows; ++r)
    hidden.x[hidden.first + r] = exchange_[phase % exchange_slots].output(r).load(std::memory_order_relaxed);
  for (std::size_t i = 0; i < me.targets.size(); ++i) me.targets[i] = s.targets[i].load(std::memory_order_relaxed);
  // The caller writes a slot again only after it has started the phase before that slot's
  // next one, and the members only in that next phase.
  std::atomic_thread_fence(std::memory_order_acquire);
  if (team_->phase_now() - phase > exchange_slots - 2) return go_stale();
  if (!training || failed) return;
  if (trained != me.trained) return go_stale();
  hidden.x[0] = 1.0f;
  hidden.xd[0] = 1.0;
  hidden.largest = std::max(magnitude_bits(1.0f), kernels::widen_avx2(hidden.x.data() + 1, hidden.xd.data() + 1, rows));
  try {
    if (later_forward(me.layers, me.targets.data(), epsilon, me.maxerr, me.error.data()) == 0) {
      const std::size_t L = me.layers.size();
      packed_layer& out = me.layers[L - 1];
      kernels::logistic_deltas_avx2(out.x.data(), me.error.data(), nullptr, out.delta.data(), me.error.size());
      for (std::size_t h = L - 2; h >= 1; --h) hidden_layer(me.layers, h);
      for (std::size_t l = 1; l + 1 < L; ++l) {
        prepare_update(me.layers, l, beta);
        update_blocks(me.layers, l, {0, me.layers[l + 1].blocks}, beta, me.layers[l].xd.data(), 0, member);
      }
      me.trained = trained + 1;
    }
  } catch (...) {
    // A fault the caller raises at the same step of its own pass: nothing was updated.
  }
  _mm_setcsr(_mm_getcsr() & ~all_flags);
  prefetch_for_next(member, phase);
}

// Pairs are most often presented one after the other in memory; the lines a member writes in
// the next slot were read by the others in an earlier phase.
void vector_trainer::prefetch_for_next(int member, std::uint32_t phase) {
  exchange_slot& next = exchange_[(phase + 1) % exchange_slots];
  if (member == 0) {
    prefetch_for_writing(&next);
    if (!next.targets.empty()) prefetch_range(address(next.targets.data()), next.targets.size() * sizeof(float), true);
    if (targets_ != nullptr)
      prefetch_range(address(targets_) + error_.size() * sizeof(float), (layers_[0].x.size() - 1) * sizeof(float),
                     false);
    return;
  }
  mirror& me = mirrors_[static_cast<std::size_t>(member)];
  if (me.rows_to > me.rows_from)
    prefetch_range(address(&next.output(me.rows_from)), (me.rows_to - me.rows_from) * sizeof(float), true);
  me.rows_from = me.rows_to = 0;
  if (me.next_inputs != 0) prefetch_range(me.next_inputs, (layers_[0].x.size() - 1) * sizeof(float), false);
}

}  // namespace synova
