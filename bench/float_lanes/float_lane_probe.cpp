// The float-lane study's program: first the bits, against a plain loop of the specified
// arithmetic, on random layers and on crafted near ties of every kind the argument names; then
// the speed of one forward sum, against the engine's kernels and the float floor.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "clock_rate.hpp"
#include "engine/kernels.hpp"
#include "float_lanes.hpp"

namespace {

using namespace synova;

// The specified sum of one row, straight from the rule: each step through double, then float.
float plain_sum(const float* w, const float* x, std::size_t cols) {
  float sum = 0.0f;
  for (std::size_t k = 0; k < cols; ++k) {
    const double product = static_cast<double>(w[k]) * static_cast<double>(x[k]);
    const double added = product + static_cast<double>(sum);
    sum = static_cast<float>(added);
  }
  return sum;
}

std::uint32_t bits(float v) {
  std::uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// A layer of rows x cols weights, row after row, and its packings.
struct layer {
  std::size_t rows = 0, cols = 0;
  std::vector<float> w;

  std::size_t blocks(std::size_t lanes) const { return (rows + lanes - 1) / lanes; }
  std::vector<float> packed(std::size_t lanes) const {
    std::vector<float> p(blocks(lanes) * lanes * cols, 0.0f);
    for (std::size_t j = 0; j < rows; ++j)
      for (std::size_t k = 0; k < cols; ++k) p[(j / lanes) * cols * lanes + k * lanes + j % lanes] = w[j * cols + k];
    return p;
  }
  std::vector<double> packed_doubles(std::size_t lanes) const {
    const std::vector<float> p = packed(lanes);
    return std::vector<double>(p.begin(), p.end());
  }
  std::vector<float> row_bounds(std::size_t lanes, const std::vector<float>& x) const {
    float largest_x = 0.0f;
    for (const float v : x) largest_x = std::max(largest_x, std::fabs(v));
    std::vector<float> b(blocks(lanes) * lanes, 0.0f);
    for (std::size_t j = 0; j < rows; ++j) {
      float largest_w = 0.0f;
      for (std::size_t k = 0; k < cols; ++k) largest_w = std::max(largest_w, std::fabs(w[j * cols + k]));
      // Rounded up, so that it bounds every |w x| however the product of the two rounds.
      b[j] = std::nextafter(largest_w * largest_x, __builtin_inff());
    }
    return b;
  }
};

std::vector<float> column_scales(const std::vector<float>& x) {
  std::vector<float> c;
  for (const float v : x) c.push_back(float_lanes::column_scale(v));
  return c;
}

struct kernel_case {
  const char* name;
  std::size_t lanes;
  std::function<std::size_t(const float*, std::size_t, std::size_t, const float*, const float*, const float*, float*)>
      run;
};

// Checks one layer and input vector on every float-lane kernel: the sums' bits against the
// plain loop. Counts the rows where the float floor differs (real near ties met) and the blocks
// formed the exact way.
struct tally {
  long rows = 0, wrong = 0, floor_wrong = 0, blocks = 0, redone = 0;
};

void check(const layer& l, const std::vector<float>& x, const std::vector<kernel_case>& kernels,
           std::vector<tally>& tallies, bool avx512) {
  std::vector<float> expected(l.rows);
  for (std::size_t j = 0; j < l.rows; ++j) expected[j] = plain_sum(&l.w[j * l.cols], x.data(), l.cols);
  for (std::size_t i = 0; i < kernels.size(); ++i) {
    const kernel_case& kc = kernels[i];
    const std::vector<float> p = l.packed(kc.lanes);
    const std::vector<float> bounds = l.row_bounds(kc.lanes, x);
    std::vector<float> net(l.blocks(kc.lanes) * kc.lanes), floor_net(net.size());
    const std::vector<float> scales = column_scales(x);
    const std::size_t redone =
        kc.run(p.data(), l.blocks(kc.lanes), l.cols, x.data(), scales.data(), bounds.data(), net.data());
    if (kc.lanes == 16 && avx512)
      float_lanes::floor_avx512(p.data(), l.blocks(16), l.cols, x.data(), floor_net.data());
    else
      float_lanes::floor_avx2(p.data(), l.blocks(8), l.cols, x.data(), floor_net.data());
    tally& t = tallies[i];
    t.rows += static_cast<long>(l.rows);
    t.blocks += static_cast<long>(l.blocks(kc.lanes));
    t.redone += static_cast<long>(redone);
    for (std::size_t j = 0; j < l.rows; ++j) {
      if (bits(net[j]) != bits(expected[j])) {
        if (t.wrong < 5)
          std::printf("  %s: row %zu of %zu x %zu: %a, the rule gives %a\n", kc.name, j, l.rows, l.cols,
                      static_cast<double>(net[j]), static_cast<double>(expected[j]));
        ++t.wrong;
      }
      if (bits(floor_net[j]) != bits(expected[j])) ++t.floor_wrong;
    }
  }
}

float scaled(float significand, int exponent) { return std::ldexp(significand, exponent); }

// A block's worth of rows whose step `at` is a near tie, or close to one, of the kind `kind`,
// after `at` random steps; the rest of the row is random too. x[at] is shared by the rows, as
// the inputs of a layer are.
//   kind 0: the partial sum large, the term just short of an odd multiple of half its ulp
//           (t just inside the rounding interval of r, by 2^-2i of the term);
//   kind 1: the same with the term's sign against the sum's;
//   kind 2: the partial sum a power of two or just below one;
//   kind 3: the term itself a float midpoint, the partial sum tiny beside it (either sign).
void near_tie_layer(std::mt19937_64& rng, int kind, std::size_t at, std::size_t cols, layer& l, std::vector<float>& x) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f), weight(-0.5f, 0.5f);
  const std::size_t rows = 48;
  const int i = std::uniform_int_distribution<int>(12, 23)(rng);
  l.rows = rows;
  l.cols = cols;
  l.w.assign(rows * cols, 0.0f);
  x.assign(cols, 0.0f);
  x[0] = 1.0f;
  for (std::size_t k = 1; k < cols; ++k) x[k] = unit(rng);
  for (float& v : l.w) v = weight(rng);
  x[at] = kind == 3 ? 1.0f + 0x1p-12f : 1.0f - std::ldexp(1.0f, -i);
  for (std::size_t j = 0; j < rows; ++j) {
    float* const row = &l.w[j * cols];
    if (kind == 3) {
      // A partial sum of +-2^(e-60) before the step, from the weights before it set to give it.
      const int e = std::uniform_int_distribution<int>(-20, 20)(rng);
      for (std::size_t k = 1; k < at; ++k) row[k] = 0.0f;
      const int tiny_exponent = e - std::uniform_int_distribution<int>(26, 70)(rng);
      row[0] = (rng() & 1 ? 1.0f : -1.0f) * std::ldexp(1.0f, tiny_exponent);
      row[at] = (rng() & 1 ? 1.0f : -1.0f) * scaled(1.0f + 0x1p-12f, e);
      continue;
    }
    float s = plain_sum(row, x.data(), at);
    if (kind == 2) {
      // The partial sum before the step a power of two or the float just below one: the first
      // weight (times the bias input 1) is the sum, the others before the step are zero.
      int power_exponent = 0;
      std::frexp(s == 0.0f ? 1.0f : s, &power_exponent);
      const float power = std::copysign(std::ldexp(0.5f, power_exponent), s);
      s = rng() & 1 ? power : std::nextafter(power, 0.0f);
      for (std::size_t k = 1; k < at; ++k) row[k] = 0.0f;
      row[0] = s;
    }
    if (s == 0.0f || !std::isfinite(s)) continue;
    int exponent = 0;
    std::frexp(s, &exponent);  // |s| in [2^(exponent-1), 2^exponent): its ulp is 2^(exponent-24)
    float term_sign = std::signbit(s) ? -1.0f : 1.0f;
    if (kind == 1 || (kind == 2 && (rng() & 1))) term_sign = -term_sign;
    // The term comes near an odd number of half ulps: x[at] (1 + 2^-i) = 1 - 2^-2i.
    int odd = 1;
    const int room = 23 - i;  // bits the odd factor may take beside (1 + 2^-i)
    if (kind != 2 && room > 1)
      odd = 2 * std::uniform_int_distribution<int>(0, (1 << std::min(room - 1, 6)) - 1)(rng) + 1;
    // Below a power of two the floats are twice as close.
    const bool toward_zero_from_power = std::fabs(s) == std::ldexp(1.0f, exponent - 1) && term_sign * s < 0;
    const int e = toward_zero_from_power ? exponent - 26 : exponent - 25;
    row[at] = term_sign * scaled(static_cast<float>(odd) * (1.0f + std::ldexp(1.0f, -i)), e);
  }
}

double seconds_of(const std::function<void()>& work, int calls) {
  const auto start = std::chrono::steady_clock::now();
  for (int c = 0; c < calls; ++c) work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / calls;
}

}  // namespace

int main(int argc, char** argv) {
  const bool has_avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  const bool has_avx512 =
      __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
  if (!has_avx2) {
    std::printf("this study needs AVX2 and FMA\n");
    return 0;
  }
  const long random_layers = argc > 1 ? std::atol(argv[1]) : 2000;
  std::vector<kernel_case> kernels = {{"avx2 float lanes", 8, float_lanes::forward_avx2}};
  if (has_avx512) kernels.push_back({"avx512 float lanes", 16, float_lanes::forward_avx512});

  // ---- Bits ----
  std::mt19937_64 rng(20270104);
  bool all_exact = true;
  const auto report = [&](const char* what, const std::vector<tally>& tallies) {
    for (std::size_t i = 0; i < kernels.size(); ++i) {
      const tally& t = tallies[i];
      std::printf(
          "%-34s %-18s rows %8ld  wrong %ld  (float floor wrong in %ld)  blocks formed the exact way %ld of %ld\n",
          what, kernels[i].name, t.rows, t.wrong, t.floor_wrong, t.redone, t.blocks);
      if (t.wrong != 0) all_exact = false;
    }
  };
  {
    // Random layers as the trainer meets them: weights scaled by fan-in, inputs in (0, 1) or
    // of 0s and 1s, the bias input 1 first.
    std::vector<tally> tallies(kernels.size());
    const std::size_t shapes[][2] = {{16, 9}, {32, 65}, {128, 257}, {48, 785}};
    for (long n = 0; n < random_layers; ++n) {
      const auto& shape = shapes[n % 4];
      layer l;
      l.rows = shape[0];
      l.cols = shape[1];
      const float spread = 1.0f / static_cast<float>(std::max<std::size_t>(1, l.cols / 4));
      std::uniform_real_distribution<float> weight(-spread, spread), unit(0.0f, 1.0f);
      l.w.resize(l.rows * l.cols);
      for (float& v : l.w) v = weight(rng);
      std::vector<float> x(l.cols);
      x[0] = 1.0f;
      const bool binary = n % 3 == 2;
      for (std::size_t k = 1; k < l.cols; ++k) x[k] = binary ? static_cast<float>(rng() & 1) : unit(rng);
      check(l, x, kernels, tallies, has_avx512);
    }
    report("random layers", tallies);
  }
  static const char* const kinds[] = {
      "near ties, term with the sum",
      "near ties, term against the sum",
      "near ties at a power of two",
      "term a midpoint, sum tiny beside",
  };
  for (int kind = 0; kind < 4; ++kind) {
    std::vector<tally> tallies(kernels.size());
    for (int n = 0; n < 400; ++n) {
      const std::size_t cols = std::uniform_int_distribution<std::size_t>(3, 40)(rng);
      const std::size_t at = std::uniform_int_distribution<std::size_t>(1, cols - 1)(rng);
      layer l;
      std::vector<float> x;
      near_tie_layer(rng, kind, at, cols, l, x);
      check(l, x, kernels, tallies, has_avx512);
    }
    report(kinds[kind], tallies);
  }
  std::printf("%s\n", all_exact ? "every sum exact" : "SOME SUMS WRONG");

  // ---- Speed ----
  const double clock_hz = bench::measured_clock_hz();
  std::printf(
      "\none forward sum of a layer (rows x inputs, the bias input included), one core; cycles per weight of "
      "the clock timed at %.3f GHz; median of 7 turns\n",
      clock_hz / 1e9);
  std::printf("%-15s | %-12s %-12s %-12s | %-12s %-12s %-12s | %s\n", "layer", "engine avx2", "lanes avx2",
              "floor avx2", "engine 512", "lanes 512", "floor 512", "blocks redone");
  // Inputs in (0, 1) as a hidden layer's are; 0s and 1s as many sets' inputs are, where sums
  // of two floats land on float midpoints exactly (flagged, formed the exact way) far more often.
  const std::size_t timed[][3] = {{16, 9, 0},      {32, 65, 0},   {128, 257, 0},  {256, 785, 0},
                                  {1024, 1025, 0}, {256, 785, 1}, {1024, 1025, 1}};
  for (const auto& shape : timed) {
    const bool binary = shape[2] != 0;
    layer l;
    l.rows = shape[0];
    l.cols = shape[1];
    const float spread = 1.0f / static_cast<float>(std::max<std::size_t>(1, l.cols / 4));
    std::uniform_real_distribution<float> weight(-spread, spread), unit(0.0f, 1.0f);
    l.w.resize(l.rows * l.cols);
    for (float& v : l.w) v = weight(rng);
    std::vector<std::vector<float>> xs(16, std::vector<float>(l.cols));
    std::vector<std::vector<double>> xds;
    std::vector<std::vector<float>> cs;
    for (auto& x : xs) {
      x[0] = 1.0f;
      for (std::size_t k = 1; k < l.cols; ++k) x[k] = binary ? static_cast<float>(rng() & 1) : unit(rng);
      xds.emplace_back(x.begin(), x.end());
      cs.push_back(column_scales(x));
    }
    const auto p8 = l.packed(8), p16 = l.packed(16);
    const auto d4 = l.packed_doubles(4), d8 = l.packed_doubles(8);
    const auto b8 = l.row_bounds(8, xs[0]), b16 = l.row_bounds(16, xs[0]);
    std::vector<float> net(l.blocks(4) * 16 + 64);
    std::size_t turn = 0, redone = 0, calls_made = 0;
    std::vector<std::function<void()>> variants = {
        [&] {
          kernels::forward_avx2(d4.data(), nullptr, l.blocks(4), l.cols, xds[turn++ % 16].data(), nullptr, true,
                                net.data());
        },
        [&] {
          const std::size_t at = turn++ % 16;
          redone += float_lanes::forward_avx2(p8.data(), l.blocks(8), l.cols, xs[at].data(), cs[at].data(), b8.data(),
                                              net.data());
          ++calls_made;
        },
        [&] { float_lanes::floor_avx2(p8.data(), l.blocks(8), l.cols, xs[turn++ % 16].data(), net.data()); },
    };
    if (has_avx512) {
      variants.push_back([&] {
        kernels::forward_avx512(d8.data(), nullptr, l.blocks(8), l.cols, xds[turn++ % 16].data(), nullptr, true,
                                net.data());
      });
      variants.push_back([&] {
        const std::size_t at = turn++ % 16;
        float_lanes::forward_avx512(p16.data(), l.blocks(16), l.cols, xs[at].data(), cs[at].data(), b16.data(),
                                    net.data());
      });
      variants.push_back(
          [&] { float_lanes::floor_avx512(p16.data(), l.blocks(16), l.cols, xs[turn++ % 16].data(), net.data()); });
    }
    const double weights = static_cast<double>(l.rows * l.cols);
    const int calls = static_cast<int>(std::max(10.0, 3e6 / weights));
    std::vector<std::vector<double>> cycles(variants.size());
    for (int t = 0; t < 7; ++t)
      for (std::size_t v = 0; v < variants.size(); ++v)
        cycles[v].push_back(seconds_of(variants[v], calls) * clock_hz / weights);
    char name[32];
    std::snprintf(name, sizeof name, "%zux%zu%s", l.rows, l.cols, binary ? " 0/1" : "");
    std::printf("%-15s |", name);
    for (std::size_t v = 0; v < 6; ++v) {
      if (v == 3) std::printf(" |");
      if (v < cycles.size()) {
        std::sort(cycles[v].begin(), cycles[v].end());
        std::printf(" %-12.3f", cycles[v][3]);
      } else {
        std::printf(" %-12s", "-");
      }
    }
    std::printf(" | %zu of %zu calls' blocks (avx2)\n", redone, calls_made * l.blocks(8));
  }
  return all_exact ? 0 : 1;
}
