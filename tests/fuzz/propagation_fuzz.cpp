// Propagation of arbitrary observations through a fixed network on every kernel path: the
// results file must be, byte for byte, what a plain forward pass and printf give, or where that
// pass meets a fault, the program must stop with its report and leave no file.
#include <unistd.h>

#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "engine/network.hpp"
#include "engine/trainer.hpp"
#include "engine/transfer.hpp"
#include "files/number_stream.hpp"
#include "files/safe_save.hpp"
#include "console/fatal.hpp"
#include "files/number_scan.hpp"
#include "fuzz/fuzz_support.hpp"
#include "propagation/results_writer.hpp"

namespace synova::fuzz {
namespace {

constexpr int widths[] = {3, 3, 2};
// W[0]: 3 x 3 (row 0 feeds the hidden bias node), W[1]: 2 x 3.
constexpr float weights0[] = {0.5f, 0.25f, -0.75f, -0.3f, 1.5f, -2.0f, 0.8f, -1.25f, 0.6f};
constexpr float weights1[] = {0.4f, -1.1f, 0.9f, -0.7f, 0.3f, 1.7f};

constexpr int fault_flags = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;
constexpr std::string_view float_report = "\nHave encountered a floating point error.  Will cease operation.";

std::string exp_report(double argument) {
  char text[512];
  std::snprintf(text, sizeof text,
                "\n\nThe argument being passed to the exponential function e(x) is too large."
                "\nThe argument passed is %lf"
                "\n\nInspect the training set for abnormally large values."
                "\nThese may cause the net input into the neuron to become too large."
                "\nIf this is the case, rescale the training set to smaller values"
                "\nand start over.",
                argument);
  return text;
}

std::string fixed(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%f ", static_cast<double>(value));
  return text;
}

// One observation through the network as the rules read: each sum in float, each product and
// addition in double; the logistic from exp in double. Empty when the program must stop, with
// its report in `report`.
std::optional<std::string> plain_pass(float in1, float in2, std::string& report) {
  std::feclearexcept(FE_ALL_EXCEPT);
  float x[3] = {1.0f, in1, in2};
  const float* const layers[] = {weights0, weights1};
  float y[3] = {};
  for (int layer = 0; layer < 2; ++layer) {
    const int rows = widths[layer + 1];
    float net[3] = {};
    for (int r = 0; r < rows; ++r) {
      float sum = 0.0f;
      for (int c = 0; c < 3; ++c)
        sum = static_cast<float>(static_cast<double>(layers[layer][r * 3 + c]) * static_cast<double>(x[c]) +
                                 static_cast<double>(sum));
      net[r] = sum;
    }
    for (int r = 0; r < rows; ++r) {
      if (layer == 0 && r == 0) {
        y[r] = 1.0f;
        continue;
      }
      const double argument = -static_cast<double>(net[r]);
      if (argument >= 709.7822265625) {
        report = std::fetestexcept(fault_flags) != 0 ? std::string(float_report) : exp_report(argument);
        return std::nullopt;
      }
      const double t = argument <= -708.39599609375 ? 0.0 : std::exp(argument);
      y[r] = static_cast<float>(1.0 / (t + 1.0));
    }
    for (int r = 0; r < 3; ++r) x[r] = y[r];
  }
  if (std::fetestexcept(fault_flags) != 0) {
    report = float_report;
    return std::nullopt;
  }
  return fixed(in1) + fixed(in2) + "         " + fixed(y[0]) + fixed(y[1]);
}

struct expectation {
  std::string results;  // the results file, when the program gets to its end
  std::string report;   // the report it stops with otherwise
};

expectation expected_for(std::string_view observations) {
  expectation e{"2 2", ""};
  std::size_t at = 0;
  for (;;) {
    float in[2];
    int got = 0;
    for (; got < 2; ++got) {
      const scanned<float> r = scan_real(observations.substr(at));
      if (r.status != scan_status::number) break;
      in[got] = r.value;
      at += r.consumed;
    }
    e.results += '\n';
    for (int i = 0; i < got; ++i) e.results += fixed(in[i]);
    if (got < 2) return e;
    const std::optional<std::string> line = plain_pass(in[0], in[1], e.report);
    if (!line) return e;
    e.results.resize(e.results.size() - fixed(in[0]).size() - fixed(in[1]).size());
    e.results += *line;
  }
}

std::string results_dir;

network& fixed_network() {
  static network& n = [] () -> network& {
    network& made = *new network;
    made.N = 3;
    made.nodes_in_layer.assign(std::begin(widths), std::end(widths));
    create_architecture(made);
    create_transfers_derivatives(made);
    std::copy(std::begin(weights0), std::end(weights0), made.W[0]->Matrix[0]);
    std::copy(std::begin(weights1), std::end(weights1), made.W[1]->Matrix[0]);
    return made;
  }();
  return n;
}

}  // namespace
}  // namespace synova::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* temporary = std::getenv("TMPDIR");
  std::string pattern = std::string(temporary != nullptr ? temporary : "/tmp") + "/synova-propagation-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) synova::fuzz::finding("no directory for results");
  synova::fuzz::results_dir = pattern;
  std::atexit([] {
    std::remove((synova::fuzz::results_dir + "/results").c_str());
    rmdir(synova::fuzz::results_dir.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace synova;
  using namespace synova::fuzz;
  if (size < 1) return 0;
  // The first byte's low bits pick the kernel path.
  const kernel_path path = all_paths[(data[0] & 3) % std::size(all_paths)];
  force_path(path_available(path) ? path : kernel_path::plain);
  // With the first byte's top bit set, the observations begin near the end of the reader's
  // first 64 KiB chunk, so that they straddle it.
  std::string observations(data[0] >= 0x80 ? 65536 - 5 : 0, ' ');
  observations.append(reinterpret_cast<const char*>(data) + 1, size - 1);
  const expectation expected = expected_for(observations);

  reset_program_state();
  take_stdout();
  const std::string target = results_dir + "/results";
  std::remove(target.c_str());
  const memory_file file(observations);
  number_stream numbers(file.fd());
  bool saved = false;
  {
    safe_save results;
    if (!results.open(target)) finding("cannot open the results file");
    const bool finished =
        run_until_exit([&] { stop_on_fault([&] { write_results(fixed_network(), numbers, results); }); });
    if (finished) saved = results.finish() == save_status::saved;
  }
  const std::string report = take_stdout();
  force_path(std::nullopt);

  if (report != expected.report) finding("stopped with \"" + report + "\" where \"" + expected.report + "\" was due");
  std::ifstream in(target, std::ios::binary);
  const std::string written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (expected.report.empty()) {
    if (!saved) finding("the results file was not saved");
    if (written != expected.results) finding("results differ:\n" + written + "\nexpected:\n" + expected.results);
  } else if (in.is_open()) {
    finding("a results file was left after the stop");
  }
  return 0;
}
