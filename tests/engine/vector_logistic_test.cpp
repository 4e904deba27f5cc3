// The vector logistic against the library's, on every float net input where its result is
// neither exactly 0 nor exactly 1 — and a little beyond, on both sides; with the widened
// outputs and the largest magnitude it gives beside them.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/kernels.hpp"
#include "engine/trainer.hpp"
#include "engine/transfer.hpp"
#include "support/fault_expect.hpp"

namespace synova {
namespace {

using logistic_kernel = std::uint32_t (*)(const float*, float*, double*, std::size_t);

// With the sign bit cleared, the bit patterns of floats order as their magnitudes do, so an
// integer maximum finds the largest: 1.0 is 0x3F800000, infinity 0x7F800000, and every NaN lies
// above that.
std::uint32_t magnitude_bits(float v) { return std::bit_cast<std::uint32_t>(v) & 0x7FFFFFFFu; }

// What the kernel gives beside its outputs: each widened, and the largest of 1.0 and every |output|.
std::string side_results_mismatch(const float* out, const double* outd, std::size_t count, std::uint32_t largest) {
  // A logistic's outputs lie between 0 and 1, so the maximum stays at the bits of 1.0 unless an
  // output is a NaN.
  std::uint32_t expected = magnitude_bits(1.0f);
  for (std::size_t i = 0; i < count; ++i) {
    expected = std::max(expected, magnitude_bits(out[i]));
    // Compared as bits, since == would take a NaN for a mismatch and let -0 pass for +0.
    if (std::bit_cast<std::uint64_t>(outd[i]) != std::bit_cast<std::uint64_t>(static_cast<double>(out[i])))
      return "widened output " + std::to_string(i) + " differs";
  }
  if (largest != expected) return "largest magnitude " + std::to_string(largest) + ", not " + std::to_string(expected);
  return "";
}

struct vector_logistic {
  kernel_path path;
  logistic_kernel kernel;
};

// Empty where the machine has neither path; the tests below then loop over nothing and pass.
std::vector<vector_logistic> runnable() {
  std::vector<vector_logistic> kernels;
  if (path_available(kernel_path::avx2)) kernels.push_back({kernel_path::avx2, kernels::logistic_avx2});
  if (path_available(kernel_path::avx512)) kernels.push_back({kernel_path::avx512, kernels::logistic_avx512});
  return kernels;
}

// Checks every float whose bit pattern lies in [first, last], in chunks, on all cores.
std::string first_disagreement(logistic_kernel kernel, std::uint32_t first, std::uint32_t last) {
  const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  constexpr std::uint32_t chunk = 1u << 14;
  // 64 bits wide, because each worker may add a chunk once more after the range is used up: with
  // last near 0xFFFFFFFF a 32-bit counter would wrap round and hand out low patterns again.
  std::atomic<std::uint64_t> next{first};
  std::atomic<bool> found{false};
  std::string report;
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w)
    threads.emplace_back([&] {
      std::vector<float> net(chunk), out(chunk);
      std::vector<double> outd(chunk);
      for (;;) {
        const std::uint64_t start = next.fetch_add(chunk);
        if (start > last || found) return;
        // The final chunk is cut off at last, which belongs to the range. From 0x80000000 to
        // -110.0 (0xC2DC0000) there are 68464 full chunks and then one that starts at last itself:
        // count is min(16384, 0 + 1) = 1.
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, std::uint64_t{last} - start + 1));
        for (std::size_t i = 0; i < count; ++i) net[i] = std::bit_cast<float>(static_cast<std::uint32_t>(start + i));
        const std::uint32_t largest = kernel(net.data(), out.data(), outd.data(), count);
        if (const std::string side = side_results_mismatch(out.data(), outd.data(), count, largest); !side.empty()) {
          // exchange gives false to one worker alone, so only that one writes report; the caller
          // reads it after the joins.
          if (!found.exchange(true)) report = side + " in the chunk from " + std::to_string(start);
          return;
        }
        for (std::size_t i = 0; i < count; ++i) {
          const float y = out[i];
          // The derivative taken from the output alone, y(1 - y) in double and then rounded to
          // float, must have the bits of sigmoid01D for the same net input.
          const auto slope = static_cast<float>(static_cast<double>(y) * (1.0 - static_cast<double>(y)));
          if (std::bit_cast<std::uint32_t>(y) != std::bit_cast<std::uint32_t>(sigmoid01(net[i])) ||
              std::bit_cast<std::uint32_t>(slope) != std::bit_cast<std::uint32_t>(sigmoid01D(net[i]))) {
            if (!found.exchange(true)) {
              char text[160];
              std::snprintf(text, sizeof text, "net %a: vector %a, library %a", static_cast<double>(net[i]),
                            static_cast<double>(y), static_cast<double>(sigmoid01(net[i])));
              report = text;
            }
            return;
          }
        }
      }
    });
  for (auto& t : threads) t.join();
  return report;
}

// Bit patterns of one sign are consecutive integers in order of magnitude, so two integer ranges
// cover both signs, denormals included.
TEST(VectorLogistic, EveryFloatFromMinus110To20GivesTheLibrarysBits) {
  for (const vector_logistic& v : runnable()) {
    SCOPED_TRACE(path_name(v.path));
    // -0 down to -110, then +0 up to 20.
    EXPECT_EQ(first_disagreement(v.kernel, 0x80000000u, std::bit_cast<std::uint32_t>(-110.0f)), "");
    EXPECT_EQ(first_disagreement(v.kernel, 0x00000000u, std::bit_cast<std::uint32_t>(20.0f)), "");
  }
}

// Each prefix of the list is tried, so the count runs from 1 to 13 and leaves vectors partly
// filled. The NaN stands last and enters only the run of 13. 709.78 lies just below the largest
// argument whose exponential a double can hold, about 709.7827; 3.0e-39 is denormal as a float.
TEST(VectorLogistic, BeyondTheCheckedRangeAndAtTheExponentialsLimits) {
  static const float inputs[] = {20.5f, 25.0f, 100.0f, 700.0f, 708.39599609375f, 1e30f, -150.0f, -700.0f, -709.78f,
                                 -0.0f, 3.0e-39f, -3.0e-39f, std::numeric_limits<float>::quiet_NaN()};
  for (const vector_logistic& v : runnable()) {
    SCOPED_TRACE(path_name(v.path));
    for (std::size_t count = 1; count <= std::size(inputs); ++count) {
      float out[std::size(inputs)];
      double outd[std::size(inputs)];
      const std::uint32_t largest = v.kernel(inputs, out, outd, count);
      EXPECT_EQ(side_results_mismatch(out, outd, count, largest), "") << count << " inputs";
      for (std::size_t i = 0; i < count; ++i)
        EXPECT_EQ(std::bit_cast<std::uint32_t>(out[i]), std::bit_cast<std::uint32_t>(sigmoid01(inputs[i])))
            << inputs[i] << " of " << count;
    }
  }
  // The NaN raises the invalid flag, as in the plain engine; the next tests start clear.
  std::feclearexcept(FE_ALL_EXCEPT);
}

// The exponential's argument is the negated net input. 800, 900 and 710 all overflow a double, and
// the message must name 800: the first in node order, not the largest.
TEST(VectorLogistic, AnOverflowingExponentialIsReportedForTheFirstNodeInOrder) {
  const float inputs[] = {0.5f, -2.0f, -800.0f, 1.0f, -900.0f, 0.0f, 0.0f, 0.0f, 0.0f, -710.0f};
  for (const vector_logistic& v : runnable()) {
    SCOPED_TRACE(path_name(v.path));
    float out[std::size(inputs)];
    double outd[std::size(inputs)];
    EXPECT_FAULT_WITH(v.kernel(inputs, out, outd, std::size(inputs)),
                      "\n\nThe argument being passed to the exponential function e(x) is too large."
                      "\nThe argument passed is 800.000000"
                      "\n\nInspect the training set for abnormally large values."
                      "\nThese may cause the net input into the neuron to become too large."
                      "\nIf this is the case, rescale the training set to smaller values"
                      "\nand start over.");
  }
}

}  // namespace
}  // namespace synova
