// synova_layers, synova_weights and synova_rate against the network file: the widths and weights
// the file lists, in its order, cut to the room given, and its learning rate.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "library/library_support.hpp"
#include "support/temp_dir.hpp"

namespace synova::test {
namespace {

namespace fs = std::filesystem;

const fs::path examples = fs::path(__FILE__).parent_path().parent_path().parent_path() / "examples";

// The network file's widths and its weights, each as "%f" shows the number the file holds
// (the weights a file lists to six decimals, or exactly, read and shown again).
struct file_form {
  std::vector<int> widths;
  std::vector<std::string> weights;
};

file_form read_form(const std::string& text) {
  std::istringstream in(text.substr(1));  // after '@'
  float rate = 0.0f;
  int layers = 0;
  in >> rate >> layers;
  file_form form;
  form.widths.resize(static_cast<std::size_t>(layers));
  for (int& w : form.widths) in >> w;
  for (std::string word; in >> word;) form.weights.push_back(fixed(std::strtof(word.c_str(), nullptr)));
  return form;
}

TEST(LibraryWeights, TheWidthsAndWeightsAreTheFilesInItsOrder) {
  temp_dir dir;
  const int counts[] = {4, 6, 3, 2};
  const net_handle net = hold(synova_create(4, counts, 7, 0.5f));
  ASSERT_NE(net, nullptr);
  ASSERT_EQ(synova_save(net.get(), dir.file("net.wts").c_str()), SYNOVA_OK);
  const file_form form = read_form(dir.read("net.wts"));

  std::vector<int> widths(6, -7);
  EXPECT_EQ(synova_layers(net.get(), widths.data(), 6), 4);
  EXPECT_EQ(widths, (std::vector<int>{5, 6, 3, 2, -7, -7}));
  EXPECT_EQ(std::vector<int>(widths.begin(), widths.begin() + 4), form.widths);

  const long count = synova_weights(net.get(), nullptr, 0);
  EXPECT_EQ(count, 6 * 5 + 3 * 6 + 2 * 3);
  std::vector<float> weights(static_cast<std::size_t>(count) + 1, -7.0f);
  EXPECT_EQ(synova_weights(net.get(), weights.data(), count + 1), count);
  EXPECT_EQ(weights.back(), -7.0f);
  ASSERT_EQ(form.weights.size(), static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < form.weights.size(); ++i) EXPECT_EQ(fixed(weights[i]), form.weights[i]) << i;

  // Cut to the room given, across a matrix's end.
  std::vector<float> first(31, -7.0f);
  EXPECT_EQ(synova_weights(net.get(), first.data(), 31), count);
  EXPECT_EQ(first, std::vector<float>(weights.begin(), weights.begin() + 31));
  int two[2] = {-7, -7};
  EXPECT_EQ(synova_layers(net.get(), two, 1), 4);
  EXPECT_EQ(two[1], -7);

  EXPECT_EQ(synova_layers(nullptr, widths.data(), 6), 0);
  EXPECT_EQ(synova_weights(nullptr, weights.data(), count), 0);
}

// After training, the weights are those the trained network saves.
TEST(LibraryWeights, TrainedWeightsAreTheSavedOnes) {
  const int counts[] = {2, 3, 1};
  const net_handle net = hold(synova_create(3, counts, 1, 1.0f));
  const float pairs[] = {0, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0};
  ASSERT_EQ(synova_train(net.get(), pairs, 4, 1.0f, 0.1f, 1000000, nullptr, nullptr), SYNOVA_OK);
  std::vector<float> weights(12);
  ASSERT_EQ(synova_weights(net.get(), weights.data(), 12), 12);
  const file_form shipped = read_form(file_bytes(examples / "xor" / "xor.wts"));
  ASSERT_EQ(shipped.weights.size(), 12u);
  for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(fixed(weights[i]), shipped.weights[i]) << i;
}

// The rate is the file's to the bit, whatever digits the file writes it with, then the training's.
TEST(LibraryWeights, TheRateIsTheOneSavedWithTheNetwork) {
  static const struct {
    const char* comment;
    const char* text;
    float rate;
  } files[] = {
      {"shortest digits", "0.3", 0.3f},
      {"a leading point and sign", "+.25", 0.25f},
      {"leading zeros", "000000000000000000000000000000000000000000000000000000000000000.5", 0.5f},
      // 1 + 2^-24 + 2^-60: just above the halfway point between 1 and the next float, which a
      // reading through a double (1 + 2^-24, a tie, rounded to even) takes to 1.
      {"just above halfway between two floats", "1.000000059604644776258", 1.00000011920928955078125f},
  };
  temp_dir dir;
  for (const auto& f : files) {
    SCOPED_TRACE(f.comment);
    dir.write("rate.wts", std::string("@") + f.text + " 2\n2 1\n0.5 0.5\n");
    const net_handle net = hold(synova_load(dir.file("rate.wts").c_str(), nullptr, 0));
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(synova_rate(net.get()), f.rate);
  }
  const int counts[] = {2, 3, 1};
  const net_handle net = hold(synova_create(3, counts, 1, 0.75f));
  EXPECT_EQ(synova_rate(net.get()), 0.75f);
  const float pairs[] = {0, 0, 0, 0, 1, 1};
  ASSERT_EQ(synova_train(net.get(), pairs, 2, 0.125f, 0.1f, 3, nullptr, nullptr), SYNOVA_NOT_CONVERGED);
  EXPECT_EQ(synova_rate(net.get()), 0.125f);
  EXPECT_EQ(synova_rate(nullptr), 0.0f);
}

}  // namespace
}  // namespace synova::test
