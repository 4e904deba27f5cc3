// What the training run's unit tests share: XOR on a 2-3-1 network from fixed weights, the
// plain reference trained as a run presents the pairs, the menus, and a fixture that installs
// a network as the current one, answers on a staged console and leaves no network behind.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/transfer.hpp"
#include "reference/reference.hpp"
#include "support/bit_compare.hpp"
#include "support/program_texts.hpp"
#include "support/staged_console.hpp"
#include "support/temp_dir.hpp"
#include "dialogue/train.hpp"
#include "dialogue/training_set.hpp"

namespace synova::test {

// XOR on a 2-3-1 network with fixed weights; with beta 1 and tolerance 0.1 it takes 624 passes.
inline const std::vector<int> xor_widths = {3, 3, 1};
inline const std::vector<std::vector<float>> xor_weights = {
    {0.1f, -0.2f, 0.3f, -0.4f, 0.9f, -0.7f, 0.5f, -0.8f, 0.6f},
    {0.2f, -0.5f, 0.7f},
};
inline const std::vector<float> xor_pairs = {0, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0};
inline constexpr int xor_obs = 4;
inline constexpr int xor_pair_size = 3;

// Pairs presented so far in the run: whole passes, then the pairs of the current one.
inline long pairs_presented() {
  return training.cycle * xor_obs + static_cast<long>(training_set.tset2 - training_set.tset1) / xor_pair_size;
}
inline bool mid_pass() { return training_set.tset2 != training_set.tset1 && pairs_presented() % xor_obs != 0; }

// A key pressed in the training menu, as the reference sees it: after `after` pairs the
// learning parameters become beta and epsilon.
struct parameter_change {
  long after;
  float beta;
  float epsilon;
};

struct reference_result {
  long cycles = 0;
  float last_maxerr = 0.0f;
};

// Passes until one needs no update, exactly as a training run presents the pairs.
inline reference_result reference_run(reference::ref_network& n, const std::vector<float>& set, int obs,
                                      std::optional<parameter_change> change = std::nullopt) {
  reference_result result;
  long presented = 0;
  for (;;) {
    bool updated = false;
    n.MAXERR = 0.0f;
    for (int p = 0; p < obs; ++p, ++presented) {
      if (change && presented == change->after) {
        n.beta = change->beta;
        n.epsilon = change->epsilon;
      }
      if (reference::train_pair(n, &set[static_cast<std::size_t>(p * xor_pair_size)]) == 0) updated = true;
    }
    ++result.cycles;
    result.last_maxerr = n.MAXERR;
    if (!updated) return result;
  }
}

inline reference::ref_network reference_network(const std::vector<int>& widths,
                                                const std::vector<std::vector<float>>& weights, float beta,
                                                float epsilon) {
  reference::ref_network n = reference::make_network(widths);
  for (std::size_t i = 0; i < weights.size(); ++i) n.W[i] = weights[i];
  n.beta = beta;
  n.epsilon = epsilon;
  return n;
}

inline std::vector<std::uint32_t> current_weight_bits() {
  std::vector<float> all;
  for (const matrix* m : net.W) all.insert(all.end(), m->Matrix[0], m->Matrix[0] + m->Rows * m->Cols);
  return bit_patterns(all);
}

inline std::vector<std::uint32_t> reference_weight_bits(const reference::ref_network& n) {
  std::vector<float> all;
  for (const auto& w : n.W) all.insert(all.end(), w.begin(), w.end());
  return bit_patterns(all);
}

inline const std::string architecture_menu =
    "\n\n       (M)anually create architecture\n       (R)ead architecture/weights from external file"
    "\n       (Q)uit to main menu";
inline const std::string use_line = "\n       (U)se current architecture/weights";
inline const std::string training_menu =
    "\n\n****** Network is currently training ******\nB change learning rate\nE change error tolerance"
    "\nW save weights to file\nQ abort and exit\nA abort to main menu\nAny other key gives status of network"
    "\n\n*******************************************";

// Each test trains the program's current network; it starts with none and ends with none.
class TrainingRun : public ::testing::Test {
 protected:
  TrainingRun() { dir_.write("xor.set", "0 0 0\n0 1 1\n1 0 1\n1 1 0\n"); }

  ~TrainingRun() override {
    EXPECT_EQ(keyboard_.lines_in_training_mode(), 0) << "a line was read while keys were in training mode";
    EXPECT_EQ(keyboard_.polls_in_line_mode(), 0) << "the keyboard was tested outside training mode";
    // A key typed the moment the menu shows must already be one the training sees.
    EXPECT_EQ(keyboard_.menus_in_line_mode(), 0) << "the training menu was shown before keys were in training mode";
    if (net.N != 0) remove_network(net);
    net = network{};
    training = training_state{};
    release_training_set();
    training_set = training_set_state{};
  }

  // The current network: the given widths and weights, beta and epsilon.
  static void install(const std::vector<int>& widths, const std::vector<std::vector<float>>& weights, float beta,
                      float epsilon) {
    net.N = static_cast<int>(widths.size());
    net.nodes_in_layer = widths;
    create_architecture(net);
    create_transfers_derivatives(net);
    for (std::size_t i = 0; i < weights.size(); ++i)
      std::copy(weights[i].begin(), weights[i].end(), net.W[i]->Matrix[0]);
    net.beta = beta;
    net.epsilon = epsilon;
  }

  // U with the parameters kept, then the XOR set.
  void use_xor(float epsilon = 0.1f) {
    install(xor_widths, xor_weights, 1.0f, epsilon);
    keyboard_.answer("u\n\n" + dir_.file("xor.set").string() + "\n4\n");
  }

  temp_dir dir_;
  staged_console keyboard_;
};

}  // namespace synova::test
