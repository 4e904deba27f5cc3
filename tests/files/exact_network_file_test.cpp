// The exact network file: its bytes for a known network, and every float of random networks
// (denormals, -0, the largest floats, any bit pattern) read back to the bit by the one reader
// of network files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cfloat>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "files/architecture_file.hpp"
#include "files/safe_save.hpp"
#include "support/bit_compare.hpp"
#include "support/network_builder.hpp"
#include "support/temp_dir.hpp"

namespace synova::test {
namespace {

// Writes n in the given form to net.wts in dir and parses it back.
std::optional<network_file> save_and_parse(const temp_dir& dir, network& n, number_form form) {
  const std::string path = dir.file("net.wts").string();
  safe_save file;
  EXPECT_TRUE(file.open(path));
  write_network(n, file, form);
  EXPECT_EQ(file.finish(), save_status::saved);
  const int fd = ::open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  auto parsed = parse_network_file(fd);
  ::close(fd);
  return parsed;
}

TEST(ExactNetworkFile, WritesTheFewestDigitsInTheSixDecimalColumns) {
  // Weights typed with six decimals come back as those digits, trailing zeros left out;
  // 1/3 needs all nine, 2^-149 its exponent.
  scoped_network n({3, 2, 1}, {{0.418203f, -1.5f, 0.0f, 1.0f / 3.0f, -0.0f, 12.062381f},
                               {std::numeric_limits<float>::denorm_min(), -FLT_MAX}});
  n->beta = 0.3f;
  temp_dir dir;
  ASSERT_TRUE(save_and_parse(dir, n.get(), number_form::exact));
  EXPECT_EQ(dir.read("net.wts"),
            "@0.3 3\n"
            "3 2 1 \n"
            "\n"
            "   0.418203        -1.5           0 \n"
            " 0.33333334          -0   12.062381 \n"
            "\n"
            "      1e-45 -3.4028235e+38 \n");
  ASSERT_TRUE(save_and_parse(dir, n.get(), number_form::six_decimals));
  EXPECT_EQ(dir.read("net.wts"),
            "@0.300000 3\n"
            "3 2 1 \n"
            "\n"
            "   0.418203   -1.500000    0.000000 \n"
            "   0.333333   -0.000000   12.062381 \n"
            "\n"
            "   0.000000 -340282346638528859811704183484516925440.000000 \n");
}

float any_float(std::mt19937& random) {
  for (;;) {
    const float value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    if (std::isfinite(value)) return value;
  }
}

TEST(ExactNetworkFile, EveryFloatOfRandomNetworksReadsBackToTheBit) {
  const float edges[] = {0.0f, -0.0f, std::numeric_limits<float>::denorm_min(), -FLT_MIN,
                         std::nextafter(FLT_MIN, 0.0f), FLT_MAX, -FLT_MAX, 1.0f, 0.1f};
  std::mt19937 random(7);
  temp_dir dir;
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(trial);
    std::vector<int> widths(2 + random() % 3);
    for (int& w : widths) w = 1 + static_cast<int>(random() % 40);
    scoped_network n(widths);
    for (matrix* m : n->W) {
      float* w = m->Matrix[0];
      for (int k = 0; k < m->Rows * m->Cols; ++k) {
        // Half of them every kind of float, a quarter the edges, a quarter weights as training makes them.
        const unsigned kind = random() % 4;
        w[k] = kind < 2 ? any_float(random)
               : kind == 2 ? edges[random() % std::size(edges)]
                           : std::uniform_real_distribution<float>(-8.0f, 8.0f)(random);
      }
    }
    n->beta = trial == 0 ? std::numeric_limits<float>::denorm_min() : any_float(random);
    const auto parsed = save_and_parse(dir, n.get(), number_form::exact);
    ASSERT_TRUE(parsed) << dir.read("net.wts").substr(0, 200);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(parsed->beta), std::bit_cast<std::uint32_t>(n->beta));
    EXPECT_EQ(parsed->nodes_in_layer, widths);
    std::size_t next = 0;
    for (const matrix* m : n->W) {
      const auto count = static_cast<std::size_t>(m->Rows * m->Cols);
      ASSERT_LE(next + count, parsed->weights.size());
      ASSERT_EQ(first_mismatch("W", parsed->weights.data() + next, m->Matrix[0], count), "");
      next += count;
    }
    EXPECT_EQ(next, parsed->weights.size());
  }
}

}  // namespace
}  // namespace synova::test
