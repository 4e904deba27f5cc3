// The forward pass from its formulas, for tests that check the program's figures and pictures
// against numbers of their own: net = sum over k of w[j][k] x output[k], each product and sum
// formed in double and the running sum rounded to float; output = 1 / (e^-net + 1) in double,
// rounded to float; a hidden layer's node 0 (its bias node) puts out 1.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace synova::test {

inline float textbook_logistic(float x) { return static_cast<float>(1.0 / (std::exp(-static_cast<double>(x)) + 1.0)); }

struct textbook_pass {
  std::vector<std::vector<float>> net;  // by layer; layer 0 empty
  std::vector<std::vector<float>> out;  // by layer; out[0] = (1, inputs...)
};

// widths: every layer's width, bias nodes included; W[i] row-major, widths[i+1] x widths[i].
inline textbook_pass textbook_forward(const std::vector<std::size_t>& widths, const std::vector<std::vector<float>>& W,
                                      const std::vector<float>& inputs) {
  const std::size_t L = widths.size() - 1;
  textbook_pass p;
  p.net.assign(L + 1, {});
  p.out.assign(L + 1, {});
  p.out[0] = {1.0f};
  p.out[0].insert(p.out[0].end(), inputs.begin(), inputs.end());
  for (std::size_t l = 1; l <= L; ++l)
    for (std::size_t j = 0; j < widths[l]; ++j) {
      float sum = 0.0f;
      for (std::size_t k = 0; k < widths[l - 1]; ++k)
        sum = static_cast<float>(static_cast<double>(W[l - 1][j * widths[l - 1] + k]) *
                                     static_cast<double>(p.out[l - 1][k]) +
                                 static_cast<double>(sum));
      p.net[l].push_back(sum);
      p.out[l].push_back(l < L && j == 0 ? 1.0f : textbook_logistic(sum));
    }
  return p;
}

}  // namespace synova::test
