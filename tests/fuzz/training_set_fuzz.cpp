// Loading a training set from arbitrary bytes through the real dialogue: the block must hold
// exactly the numbers a plain scan of the file finds, or the program must stop with the right
// report. Input: one byte of shape, the typed count's line, then the file.
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/network.hpp"
#include "files/number_scan.hpp"
#include "fuzz/fuzz_support.hpp"
#include "fuzz/fuzz_console.hpp"
#include "dialogue/training_set.hpp"

namespace synova::fuzz {
namespace {

constexpr std::string_view insufficient = "\nInsufficient memory to hold training set";

// The numbers a plain scan finds before the first entry that is no number.
std::vector<float> numbers_in(std::string_view text, std::size_t wanted) {
  std::vector<float> numbers;
  std::size_t at = 0;
  while (numbers.size() < wanted) {
    const scanned<float> r = scan_real(text.substr(at));
    if (r.status != scan_status::number) break;
    numbers.push_back(r.value);
    at += r.consumed;
  }
  return numbers;
}

}  // namespace
}  // namespace synova::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace synova;
  using namespace synova::fuzz;
  if (size < 1) return 0;
  const int inputs = data[0] % 8;
  const int targets = 1 + data[0] / 8 % 4;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t line_end = rest.find('\n');
  const std::string_view count_line = rest.substr(0, line_end);
  // With the first byte's top bit set, the file's numbers begin near the end of the reader's
  // first 64 KiB chunk, so that they straddle it.
  std::string contents = std::string(data[0] >= 0x80 ? 65536 - 7 : 0, ' ');
  contents += line_end == std::string_view::npos ? "" : rest.substr(line_end + 1);

  reset_program_state();
  take_stdout();
  network n;
  n.N = 2;
  n.nodes_in_layer = {inputs + 1, targets};
  const memory_file file(contents);
  fuzz_console console(file.path() + "\n" + std::string(count_line) + "\n");
  const bool loaded = run_until_exit([&] { load_trainingSET(n); });
  const std::string report = take_stdout();

  // readint takes the line's number; text gets the retry message and the next line, which is
  // the end of input here: the count stays 0.
  std::string trimmed(count_line);
  if (!trimmed.empty() && trimmed.back() == '\r') trimmed.pop_back();
  const scanned<int> typed = scan_int(trimmed);
  const int obs = typed.status == scan_status::number ? typed.value : 0;
  const bool retried = typed.status == scan_status::not_a_number || typed.status == scan_status::out_of_range;
  std::string expected = "\nTraining Set\xC2\xBBNumber of observations in training set\xC2\xBB";
  if (retried) expected += "Numeric inputs only.  Correct value \xC2\xBB";
  if (training_set.obs != obs) finding("count read as " + std::to_string(training_set.obs));

  const int P = inputs + targets;
  const std::int64_t K = std::int64_t{P} * obs;
  const std::vector<float> numbers = numbers_in(contents, K > 0 ? static_cast<std::size_t>(K) : 0);
  if (console.output() != expected) finding("the dialogue went: " + console.output());
  if (K <= 0 || training_set.tset1 == nullptr) {
    // No pairs, or a block that cannot be had.
    if (loaded || report != insufficient) finding("no block, yet: " + report);
  } else if (static_cast<std::int64_t>(numbers.size()) < K) {
    const std::string short_report =
        "\nThere's a problem reading training set " + file.path() + ".\nEither it has too few observations (" +
        std::to_string(obs) + " were specified,),\nI/O pair sizes (" + std::to_string(inputs) + " and " +
        std::to_string(targets) + " respectively) are wrong,\nor there is a non-numeric entry in training set.";
    if (loaded || report != short_report) finding("short set, yet: " + report);
  } else {
    if (!loaded || !report.empty()) finding("a full set, yet: " + report);
    for (std::int64_t i = 0; i < K; ++i) {
      const float got = training_set.tset1[i];
      if (std::bit_cast<std::uint32_t>(got) != std::bit_cast<std::uint32_t>(numbers[static_cast<std::size_t>(i)]))
        finding("number " + std::to_string(i) + " of the block differs from the file's");
    }
    if (training_set.tset2 != training_set.tset1 + K) finding("cursor not behind the last number");
  }
  reset_program_state();
  return 0;
}
