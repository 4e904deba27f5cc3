/*
 * Supplies the trainer's tests with random cases and with the fault flags that training raises. A
 * case from make_case can be given to twin_networks, whose two networks start out equal, so that
 * any later difference comes from the way they were trained.
 */
#include "support/random_networks.hpp"

#include <cfenv>

namespace synova::test {

std::vector<kernel_path> runnable_paths() {
  std::vector<kernel_path> paths;
  for (kernel_path p : all_paths)
    if (path_available(p)) paths.push_back(p);
  return paths;
}

// The draws come from rng in a fixed order, so a seed reproduces its case; a draw added or moved
// changes the values that follow it.
shape_case make_case(std::mt19937& rng, int layers, int max_width, int pair_count) {
  std::uniform_int_distribution<int> width(1, max_width);
  shape_case c;
  for (int l = 0; l < layers; ++l) c.widths.push_back(width(rng));
  // Saturating networks keep their net inputs within the exponential's range; a weight of -0.0
  // must keep or lose its sign under an update of zero exactly as the plain arithmetic does.
  const bool saturating = std::uniform_int_distribution<int>(0, 3)(rng) == 0;
  std::bernoulli_distribution negative_zero(0.05);
  for (std::size_t i = 0; i + 1 < c.widths.size(); ++i) {
    // The spread shrinks as the layer widens: 4 nodes give weights within 50 either way, so inputs
    // of at most 3 keep the net input within 4 * 50 * 3 = 600.
    const float spread = saturating ? 200.0f / static_cast<float>(c.widths[i]) : 1.0f;
    std::uniform_real_distribution<float> weight(-spread, spread);
    std::vector<float> w(static_cast<std::size_t>(c.widths[i]) * static_cast<std::size_t>(c.widths[i + 1]));
    for (float& v : w) v = negative_zero(rng) ? -0.0f : weight(rng);
    c.weights.push_back(std::move(w));
  }
  // Inputs of either sign decide the sign of a zero weight an update of zero leaves.
  const bool signed_inputs = std::uniform_int_distribution<int>(0, 2)(rng) == 0;
  std::uniform_real_distribution<float> input(signed_inputs ? -1.0f : 0.0f, saturating ? 3.0f : 1.0f);
  std::bernoulli_distribution zero(0.3);
  std::uniform_int_distribution<int> target(0, 1);
  // The first width counts the bias node, which a pair leaves out: widths 3, 3, 1 give pairs of
  // two inputs and one target.
  const std::size_t inputs = static_cast<std::size_t>(c.widths.front()) - 1;
  for (int p = 0; p < pair_count; ++p) {
    std::vector<float> pair;
    for (std::size_t r = 0; r < inputs; ++r) pair.push_back(zero(rng) ? 0.0f : input(rng));
    for (int r = 0; r < c.widths.back(); ++r) pair.push_back(static_cast<float>(target(rng)));
    c.pairs.push_back(std::move(pair));
  }
  c.beta = std::uniform_real_distribution<float>(0.05f, 1.5f)(rng);
  c.epsilon = std::bernoulli_distribution(0.5)(rng) ? 0.0f : std::uniform_real_distribution<float>(0.05f, 0.45f)(rng);
  return c;
}

twin_networks::twin_networks(const std::vector<int>& widths, const std::vector<std::vector<float>>& weights,
                             float beta, float epsilon)
    : plain(widths, weights), fast(widths, weights) {
  for (auto* n : {&plain, &fast}) {
    (*n)->beta = beta;
    (*n)->epsilon = epsilon;
  }
}

trainer_options shared_options(kernel_path path, int threads) {
  return {.path = path, .threads = threads, .shared_from = 0, .cores = {}};
}

// Underflow and inexact results are left out, as ordinary arithmetic raises them.
int fault_flags() { return FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW; }

int flags_of_stretch(network& n, const trainer_options& options, std::initializer_list<const float*> pairs) {
  int raised = 0;
  {
    trainer t(n, options);
    // Cleared only once the trainer exists, so that flags raised by building it do not count. The
    // flags belong to the calling thread.
    std::feclearexcept(FE_ALL_EXCEPT);
    for (const float* pair : pairs) t.train_pair(pair);
    t.finish_updates();
    // Read inside the block, before the trainer's destructor can add flags of its own; the
    // clearing after the block removes those too.
    raised = std::fetestexcept(fault_flags());
  }
  std::feclearexcept(FE_ALL_EXCEPT);
  return raised;
}

int flags_of_stretch(network& n, kernel_path path, std::initializer_list<const float*> pairs) {
  return flags_of_stretch(n, shared_options(path, 1), pairs);
}

}  // namespace synova::test
