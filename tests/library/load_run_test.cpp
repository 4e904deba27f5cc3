// synova_load and synova_run against the program's P: for every network and its observations,
// the results file the library's outputs make is the program's byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "library/library_support.hpp"
#include "support/e2e.hpp"
#include "support/program_texts.hpp"
#include "support/temp_dir.hpp"

namespace synova::test {
namespace {

namespace fs = std::filesystem;

const fs::path examples = fs::path(__FILE__).parent_path().parent_path().parent_path() / "examples";

// A network file of these widths with spread weights, as the program writes one.
std::string network_text(const std::vector<int>& widths, float beta, unsigned seed, float size) {
  std::string text = "@";
  text += fixed_blank(beta);
  text += std::to_string(widths.size()) + "\n";
  for (int w : widths) text += std::to_string(w) + " ";
  text += "\n";
  for (std::size_t l = 0; l + 1 < widths.size(); ++l) {
    const auto rows = static_cast<std::size_t>(widths[l + 1]);
    const auto cols = static_cast<std::size_t>(widths[l]);
    text += "\n";
    text += as_text(spread(rows * cols, seed + static_cast<unsigned>(l), -size, size), cols);
  }
  return text;
}

// The results file of the observations through the network, from the library's outputs.
std::string library_results(synova_network* net, const std::vector<float>& observations) {
  const auto in = static_cast<std::size_t>(synova_inputs(net));
  const auto out = static_cast<std::size_t>(synova_outputs(net));
  std::string text = std::to_string(in) + " " + std::to_string(out);
  std::vector<float> outputs(out);
  for (std::size_t at = 0; at + in <= observations.size(); at += in) {
    text += "\n";
    for (std::size_t i = 0; i < in; ++i) text += fixed_blank(observations[at + i]);
    EXPECT_EQ(synova_run(net, observations.data() + at, outputs.data()), SYNOVA_OK) << synova_fault(net);
    text += "         ";
    for (float y : outputs) text += fixed_blank(y);
  }
  return text + "\n";
}

TEST(LibraryRun, OutputsAreThoseOfThePrograms) {
  struct propagation_case {
    const char* comment;
    std::string network;
    std::vector<float> observations;
  };
  const std::vector<float> corners = {0, 0, 0, 1, 1, 0, 1, 1};
  const propagation_case cases[] = {
      {"two inputs, no hidden layer", difference_net, corners},
      {"one input, an output node without weights", "@0.5 2 2 2 0 0 0 1", {0, 1, -3.5f, 1e-3f}},
      {"the guide's XOR network", file_bytes(examples / "xor" / "xor.wts"), corners},
      {"three layers from the scalar path's size on", network_text({9, 6, 3}, 0.25f, 11, 2.0f),
       spread(9 * 8, 3, -1.5f, 1.5f)},
      {"wide layers: the vector paths", network_text({25, 17, 9}, 1.0f, 5, 1.0f), spread(24 * 20, 7, -2, 2)},
      {"four layers, large weights", network_text({6, 40, 12, 5}, 2.0f, 9, 6.0f), spread(6 * 30, 8, -4, 4)},
  };
  for (const propagation_case& c : cases) {
    SCOPED_TRACE(c.comment);
    temp_dir dir;
    dir.write("net.wts", c.network);
    const net_handle probe = hold(synova_load(dir.file("net.wts").c_str(), nullptr, 0));
    ASSERT_NE(probe, nullptr);
    dir.write("obs.txt", as_text(c.observations, static_cast<std::size_t>(synova_inputs(probe.get()))));
    const program_result r = run_on_pipes("Pnet.wts\nobs.txt\nres.txt\nQ", dir.path());
    ASSERT_EQ(r.exit_status, 255);
    // Each observation twice: the handle's kept trainer gives the same bits as a fresh one.
    const std::string once = library_results(probe.get(), c.observations);
    EXPECT_EQ(once, dir.read("res.txt"));
    EXPECT_EQ(library_results(probe.get(), c.observations), once);
  }
}

}  // namespace
}  // namespace synova::test
