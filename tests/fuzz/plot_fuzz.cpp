// Logs of arbitrary bytes read and drawn: each log is read whole or refused with one line
// naming its line; a picture of logs that read is well-formed XML whose every coordinate is a
// finite number inside the picture; through the command line the status is 0 with such a
// picture, or 2 with nothing written.
// Input: one byte of settings (bit 0 linear axis, bit 1 a tolerance, bits 2-3 the count of
// logs less one), four bytes of a float tolerance, a line of label bytes, then the logs
// separated by form feeds.
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.hpp"
#include "fuzz/fuzz_support.hpp"
#include "plot/log_reader.hpp"
#include "plot/svg_plot.hpp"
#include "support/xml_tree.hpp"

namespace synova::fuzz {
namespace {

bool finite_number(std::string_view text, double& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

// Well-formed, and every coordinate a finite number within the picture's own size.
void check_picture(const std::string& svg) {
  std::string error;
  const std::optional<test::xml_element> root = test::parse_xml(svg, error);
  if (!root) finding("the picture is not well-formed XML: " + error);
  if (root->name != "svg") finding("the root is no svg element");
  double width = 0.0, height = 0.0;
  if (!finite_number(root->attribute("width"), width) || !finite_number(root->attribute("height"), height))
    finding("the picture has no size");
  std::vector<const test::xml_element*> stack = {&*root};
  while (!stack.empty()) {
    const test::xml_element* e = stack.back();
    stack.pop_back();
    for (const test::xml_element& child : e->children) stack.push_back(&child);
    for (const char* key : {"x", "x1", "x2", "cx", "y", "y1", "y2", "cy"}) {
      const std::string text = e->attribute(key);
      if (text.empty()) continue;
      double v = 0.0;
      if (!finite_number(text, v)) finding(std::string("attribute ") + key + "=\"" + text + "\" is no number");
      const double limit = key[0] == 'x' || key[1] == 'x' ? width : height;
      if (v < -1.0 || v > limit + 1.0) finding(std::string("attribute ") + key + "=" + text + " outside the picture");
    }
    std::istringstream points(e->attribute("points"));
    for (std::string pair; points >> pair;) {
      const std::size_t comma = pair.find(',');
      double x = 0.0, y = 0.0;
      if (comma == std::string::npos || !finite_number(std::string_view(pair).substr(0, comma), x) ||
          !finite_number(std::string_view(pair).substr(comma + 1), y))
        finding("a point \"" + pair + "\" is no pair of numbers");
      if (x < 0.0 || x > width || y < 0.0 || y > height) finding("a point " + pair + " outside the picture");
    }
  }
}

std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace
}  // namespace synova::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace synova;
  using namespace synova::fuzz;
  if (size < 5) return 0;
  const bool linear = (data[0] & 1) != 0;
  const bool with_tolerance = (data[0] & 2) != 0;
  const std::size_t wanted_logs = 1 + (data[0] >> 2 & 3);
  std::uint32_t bits = 0;
  std::memcpy(&bits, data + 1, 4);
  const float tolerance = std::bit_cast<float>(bits);
  std::vector<std::string> texts;
  std::string_view rest(reinterpret_cast<const char*>(data) + 5, size - 5);
  const std::string label(rest.substr(0, rest.find('\n')));
  rest.remove_prefix(std::min(rest.size(), label.size() + 1));
  while (texts.size() + 1 < wanted_logs && rest.find('\f') != std::string_view::npos) {
    texts.emplace_back(rest.substr(0, rest.find('\f')));
    rest.remove_prefix(rest.find('\f') + 1);
  }
  texts.emplace_back(rest);

  // The reader and the writer alone, with any finite tolerance and labels of any bytes.
  bool all_read = true;
  std::vector<std::vector<log_section>> logs(texts.size());
  std::vector<plot_curve> curves;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::string error;
    if (!parse_log(texts[i], logs[i], error)) {
      all_read = false;
      const std::size_t colon = error.find(": ");
      if (colon == 0 || colon == std::string::npos || error.substr(0, colon).find_first_not_of("0123456789") !=
                                                          std::string::npos)
        finding("an error that names no line: " + error);
      if (error.find('\n') != std::string::npos) finding("an error of more than one line: " + error);
      if (!logs[i].empty()) finding("a refused log handed over sections");
      continue;
    }
    for (const log_section& section : logs[i]) curves.push_back({label + std::to_string(i), &section});
  }
  if (all_read) {
    plot_settings settings;
    settings.linear = linear;
    if (with_tolerance && std::isfinite(tolerance)) settings.tolerance = std::fabs(tolerance);
    check_picture(plot_svg(curves, settings));
  }

  // The command line on the same logs, as files.
  reset_program_state();
  std::vector<std::unique_ptr<memory_file>> files;
  std::vector<std::string> args = {"plot"};
  for (const std::string& text : texts) {
    files.push_back(std::make_unique<memory_file>(text));
    args.push_back(files.back()->path());
  }
  const std::string output = std::filesystem::temp_directory_path() / ("plot_fuzz." + std::to_string(getpid()) + ".svg");
  std::filesystem::remove(output);
  args.insert(args.end(), {"-o", output});
  if (linear) args.push_back("--linear");
  // A tolerance the command line takes: a multiple of 1/16 within a byte's range.
  if (with_tolerance) args.insert(args.end(), {"--tolerance", std::to_string(static_cast<std::int8_t>(data[1]) / 16.0)});
  int status = -1;
  if (!run_until_exit([&] { status = cli::run_command_line(args); })) finding("plot ended the process");
  if (status != (all_read ? 0 : 2)) finding("status " + std::to_string(status) + (all_read ? " for logs that read" : " for a refused log"));
  if (status == 0) {
    check_picture(read_whole(output));
  } else if (std::filesystem::exists(output)) {
    finding("a picture written for a refused log");
  }
  std::filesystem::remove(output);
  return 0;
}
