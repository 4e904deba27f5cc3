// One observation after the other, as the plain loop, the lines held only while more input is
// at hand.
#include "propagation/streamed_results.hpp"

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fault.hpp"
#include "engine/memory_shortage.hpp"
#include "engine/trainer.hpp"
#include "propagation/result_lines.hpp"

namespace synova {

namespace {

// Lines held while the input keeps coming are written on at this size.
constexpr std::size_t held_at_most = 64 * 1024;

void hand_on(safe_save& out, std::string& lines) {
  if (lines.empty()) return;
  const std::string_view text = lines;
  out.write(std::span<const std::string_view>(&text, 1));
  lines.clear();
}

// The lines so far are handed on whenever the observations would wait, while this lives.
class handed_on_before_waiting {
 public:
  handed_on_before_waiting(number_stream& observations, safe_save& out, std::string& lines)
      : observations_(observations) {
    observations_.before_waiting([&out, &lines] { hand_on(out, lines); });
  }
  ~handed_on_before_waiting() { observations_.before_waiting(nullptr); }
  handed_on_before_waiting(const handed_on_before_waiting&) = delete;
  handed_on_before_waiting& operator=(const handed_on_before_waiting&) = delete;

 private:
  number_stream& observations_;
};

}  // namespace

results_summary write_results_as_they_come(network& n, number_stream& observations, safe_save& out, bool header) {
  const auto inputs = static_cast<std::size_t>(n.nodes_in_layer.front() - 1);
  const auto outputs = static_cast<std::size_t>(n.nodes_in_layer.back());
  trainer pass = holding("this network's weights for propagation", [&n] { return trainer(n, options_for(1)); });
  // The header's line end is the first observation's line start, or the results' last byte.
  std::string lines = header ? std::to_string(inputs) + ' ' + std::to_string(outputs) + '\n' : std::string();
  std::vector<float> input(inputs);
  results_summary summary;
  const handed_on_before_waiting handing(observations, out, lines);
  while (!out.failed()) {
    std::size_t read = 0;
    while (read < inputs && observations.read_real(input[read])) ++read;
    if (read < inputs) {
      summary.left_over = read;
      break;
    }
    try {
      const float* const output = pass.forward_only(input.data());
      check_float_faults();
      // The line end the next observation or the end would write, with its line.
      append_result_line(lines, false, input.data(), inputs, output, outputs);
      lines += '\n';
    } catch (const engine_fault&) {
      // Its inputs, which the plain loop writes before the pass.
      append_inputs(lines, false, input.data(), inputs);
      hand_on(out, lines);
      throw;
    }
    ++summary.observations;
    if (lines.size() >= held_at_most) hand_on(out, lines);
  }
  append_inputs(lines, false, input.data(), summary.left_over);
  hand_on(out, lines);
  return summary;
}

}  // namespace synova
