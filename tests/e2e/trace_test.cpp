// `synova trace` from end to end: the figures of a step against the textbook step computed
// here, with the JSON read by a real parser (Python's), well-formed Markdown tables, the text's
// weight lines, the weights train reaches, and the errors (status 2 or 3, nothing written).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "files/number_format.hpp"
#include "support/e2e.hpp"
#include "support/program_texts.hpp"
#include "support/temp_dir.hpp"
#include "support/textbook_forward.hpp"

namespace synova::test {
namespace {

using namespace std::chrono_literals;

// Weights exact in binary, so that the file gives the test the same floats as the program.
const char* const textbook_net =
    "@0.500000 3\n3 3 1 \n\n"
    "   0.250000   -0.500000    0.750000 \n"
    "   0.125000    1.500000   -1.250000 \n"
    "  -0.375000   -2.000000    0.625000 \n\n"
    "   0.500000   -1.000000    1.750000 \n";
const std::vector<std::vector<float>> textbook_weights = {
    {0.25f, -0.5f, 0.75f, 0.125f, 1.5f, -1.25f, -0.375f, -2.0f, 0.625f}, {0.5f, -1.0f, 1.75f}};

std::string nine(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

// ---- The textbook step, from the formulas, in float with the program's roundings: each
// product and sum formed in double, every running sum and every figure rounded to float; the
// slope y (1 - y) from y = the logistic of the net input, 0 at a bias node. ----

struct textbook_step {
  std::vector<std::vector<float>> net, out, slope, delta;  // by layer
  std::vector<float> error;
  bool updated = false;
  std::vector<std::vector<double>> change;  // by matrix, row-major
  std::vector<std::vector<float>> weights;  // after the step
};

textbook_step textbook(const std::vector<std::size_t>& widths, const std::vector<std::vector<float>>& W,
                       const std::vector<float>& inputs, const std::vector<float>& targets, float rate, float tolerance) {
  const std::size_t L = widths.size() - 1;
  const textbook_pass forward = textbook_forward(widths, W, inputs);
  textbook_step s;
  s.net = forward.net;
  s.out = forward.out;
  s.slope.assign(L + 1, {});
  s.delta.assign(L + 1, {});
  for (std::size_t l = 1; l <= L; ++l)
    for (std::size_t j = 0; j < widths[l]; ++j) {
      const float y = textbook_logistic(s.net[l][j]);
      s.slope[l].push_back(l < L && j == 0 ? 0.0f : static_cast<float>(static_cast<double>(y) * (1.0 - static_cast<double>(y))));
    }
  for (std::size_t j = 0; j < widths[L]; ++j) {
    s.error.push_back(static_cast<float>(static_cast<double>(targets[j]) - static_cast<double>(s.out[L][j])));
    if (std::fabs(s.error[j]) > tolerance) s.updated = true;
  }
  s.weights = W;
  if (!s.updated) return s;
  for (std::size_t j = 0; j < widths[L]; ++j)
    s.delta[L].push_back(static_cast<float>(static_cast<double>(s.slope[L][j]) * static_cast<double>(s.error[j])));
  for (std::size_t l = L - 1; l >= 1; --l)
    for (std::size_t j = 0; j < widths[l]; ++j) {
      float sum = 0.0f;
      for (std::size_t k = 0; k < widths[l + 1]; ++k)
        sum = static_cast<float>(static_cast<double>(W[l][k * widths[l] + j]) * static_cast<double>(s.delta[l + 1][k]) +
                                 static_cast<double>(sum));
      s.delta[l].push_back(static_cast<float>(static_cast<double>(sum) * static_cast<double>(s.slope[l][j])));
    }
  for (std::size_t i = 0; i < L; ++i) {
    s.change.emplace_back();
    for (std::size_t j = 0; j < widths[i + 1]; ++j)
      for (std::size_t k = 0; k < widths[i]; ++k) {
        const double change = static_cast<double>(s.delta[i + 1][j]) * static_cast<double>(rate) * static_cast<double>(s.out[i][k]);
        s.change[i].push_back(change);
        float& w = s.weights[i][j * widths[i] + k];
        w = static_cast<float>(change + static_cast<double>(w));
      }
  }
  return s;
}

// ---- JSON through Python's parser: strict (no NaN or Infinity, no repeated key), flattened
// into one "path value" line per leaf, numbers in hexadecimal (integers too, so that "-0"
// keeps its sign). ----

const char* const flatten_script =
    "import json, sys\n"
    "def no_constant(name): raise ValueError('not a JSON number: ' + name)\n"
    "def no_repeats(pairs):\n"
    "    keys = [k for k, _ in pairs]\n"
    "    if len(set(keys)) != len(keys): raise ValueError('a key given twice')\n"
    "    print('keys', ' '.join(keys))\n"
    "    return dict(pairs)\n"
    "doc = json.load(sys.stdin, parse_constant=no_constant, object_pairs_hook=no_repeats, parse_int=float)\n"
    "def walk(path, v):\n"
    "    if isinstance(v, bool): print(path, 'true' if v else 'false')\n"
    "    elif v is None: print(path, 'null')\n"
    "    elif isinstance(v, (int, float)): print(path, float(v).hex())\n"
    "    elif isinstance(v, list):\n"
    "        if not v: print(path, '[]')\n"
    "        for i, x in enumerate(v): walk(path + '/' + str(i), x)\n"
    "    elif isinstance(v, dict):\n"
    "        for k, x in v.items(): walk(path + '/' + k, x)\n"
    "    else: print(path, 'string')\n"
    "walk('', doc)\n";

struct parsed_json {
  std::map<std::string, std::string> leaves;  // "/0/outputs/1/2" -> "0x1.8p-1", "true", "null", "[]"
  std::vector<std::string> key_lists;         // each object's keys in order, as "k1 k2 ..."
};

// Parses the document with Python; fails the test when it is no JSON.
parsed_json parse_json(const temp_dir& dir, const std::string& document) {
  dir.write("doc.json", document);
  dir.write("flatten.py", flatten_script);
  const std::string command = "python3 '" + dir.file("flatten.py").string() + "' < '" + dir.file("doc.json").string() +
                              "' > '" + dir.file("flat.txt").string() + "' 2>&1";
  parsed_json parsed;
  const int status = std::system(command.c_str());
  EXPECT_EQ(status, 0) << "not JSON: " << dir.read("flat.txt");
  std::istringstream lines(dir.read("flat.txt"));
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("keys ")) {
      parsed.key_lists.push_back(line.substr(5));
      continue;
    }
    const std::size_t space = line.find(' ');
    parsed.leaves[line.substr(0, space)] = line.substr(space + 1);
  }
  return parsed;
}

// As Python's float.hex() writes a normal double or a zero: "0x1.8000000000000p-1", "-0x0.0p+0".
std::string hex_of(double value) {
  if (value == 0.0) return std::signbit(value) ? "-0x0.0p+0" : "0x0.0p+0";
  int exponent = 0;
  const double mantissa = std::frexp(std::fabs(value), &exponent);  // in [0.5, 1)
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(mantissa * 2.0) & ((std::uint64_t{1} << 52) - 1);
  char text[64];
  std::snprintf(text, sizeof text, "%s0x1.%013llxp%+d", value < 0 ? "-" : "", static_cast<unsigned long long>(bits),
                exponent - 1);
  return text;
}

// The parsed leaf as the float it was written from.
::testing::AssertionResult same_float(const parsed_json& json, const std::string& path, float expected) {
  const auto found = json.leaves.find(path);
  if (found == json.leaves.end()) return ::testing::AssertionFailure() << path << " missing";
  const float got = static_cast<float>(std::strtod(found->second.c_str(), nullptr));
  if (std::bit_cast<std::uint32_t>(got) == std::bit_cast<std::uint32_t>(expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << path << ": " << found->second << " (" << nine(static_cast<double>(got))
                                       << "), expected " << nine(static_cast<double>(expected));
}

// A change is a double shown to 9 digits: it must be the textbook's, so shown.
::testing::AssertionResult same_change(const parsed_json& json, const std::string& path, double expected) {
  const auto found = json.leaves.find(path);
  if (found == json.leaves.end()) return ::testing::AssertionFailure() << path << " missing";
  const double shown = std::strtod(nine(expected).c_str(), nullptr);
  if (found->second == hex_of(shown)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << path << ": " << found->second << ", expected " << hex_of(shown);
}

// "/a/b/c": a path into the parsed document.
std::string path_of(std::initializer_list<std::size_t> indices) {
  std::string path;
  for (const std::size_t i : indices) path.append("/").append(std::to_string(i));
  return path;
}

class Trace : public ::testing::Test {
 protected:
  Trace() {
    dir_.write("textbook.wts", textbook_net);
    dir_.write("xor.set", xor_set);
  }
  program_result run(const program_args& args) { return run_command(args, dir_.path(), {}, 60s); }
  temp_dir dir_;
};

// The first two steps of XOR from the textbook network: pair 1 (0 0 -> 0) and pair 2
// (0 1 -> 1), the second from the weights the first left.
TEST_F(Trace, JsonStepsAreTheTextbookSteps) {
  const program_result result = run({"trace", "--net", "textbook.wts", "--set", "xor.set", "--tolerance", "0.1",
                                     "--pair", "1-2", "--format", "json"});
  ASSERT_EQ(result.exit_status, 0) << result.errors;
  EXPECT_EQ(result.errors, "");
  const parsed_json json = parse_json(dir_, result.output);
  const std::string keys = "pass pair targets net_inputs outputs errors updated slopes deltas weights_before changes weights";
  EXPECT_EQ(json.key_lists, (std::vector<std::string>{keys, keys}));

  const std::vector<std::size_t> widths = {3, 3, 1};
  std::vector<std::vector<float>> weights = textbook_weights;
  const float pairs[2][3] = {{0, 0, 0}, {0, 1, 1}};
  for (int s = 0; s < 2; ++s) {
    SCOPED_TRACE("step " + std::to_string(s + 1));
    const textbook_step t = textbook(widths, weights, {pairs[s][0], pairs[s][1]}, {pairs[s][2]}, 0.5f, 0.1f);
    ASSERT_TRUE(t.updated);
    const std::string step = path_of({static_cast<std::size_t>(s)});
    EXPECT_EQ(json.leaves.at(step + "/pass"), hex_of(1));
    EXPECT_EQ(json.leaves.at(step + "/pair"), hex_of(s + 1));
    EXPECT_EQ(json.leaves.at(step + "/updated"), "true");
    EXPECT_EQ(json.leaves.at(step + "/net_inputs/0"), "[]");
    EXPECT_EQ(json.leaves.at(step + "/deltas/0"), "[]");
    EXPECT_TRUE(same_float(json, step + "/targets/0", pairs[s][2]));
    EXPECT_TRUE(same_float(json, step + "/errors/0", t.error[0]));
    for (std::size_t l = 0; l < widths.size(); ++l)
      for (std::size_t j = 0; j < widths[l]; ++j) {
        const std::string node = path_of({l, j});
        EXPECT_TRUE(same_float(json, step + "/outputs" + node, t.out[l][j]));
        if (l == 0) continue;
        EXPECT_TRUE(same_float(json, step + "/net_inputs" + node, t.net[l][j]));
        EXPECT_TRUE(same_float(json, step + "/slopes" + node, t.slope[l][j]));
        EXPECT_TRUE(same_float(json, step + "/deltas" + node, t.delta[l][j]));
      }
    for (std::size_t i = 0; i + 1 < widths.size(); ++i)
      for (std::size_t w = 0; w < weights[i].size(); ++w) {
        const std::string at = path_of({i, w / widths[i], w % widths[i]});
        EXPECT_TRUE(same_float(json, step + "/weights_before" + at, weights[i][w]));
        EXPECT_TRUE(same_change(json, step + "/changes" + at, t.change[i][w]));
        EXPECT_TRUE(same_float(json, step + "/weights" + at, t.weights[i][w]));
      }
    weights = t.weights;
  }
}

// The same steps as text and as Markdown: the text's weight lines carry the textbook's old,
// change and new figures; every Markdown table is well formed.
TEST_F(Trace, TextAndMarkdownShowTheSameFigures) {
  const program_result text = run({"trace", "--net", "textbook.wts", "--set", "xor.set", "--tolerance", "0.1"});
  ASSERT_EQ(text.exit_status, 0) << text.errors;
  const textbook_step t = textbook({3, 3, 1}, textbook_weights, {0, 0}, {0}, 0.5f, 0.1f);
  std::vector<std::vector<std::string>> expected, shown;  // each weight's line: name, old, change, new
  for (std::size_t i = 0; i < 2; ++i)
    for (std::size_t w = 0; w < textbook_weights[i].size(); ++w)
      expected.push_back({"w[" + std::to_string(w / 3) + "][" + std::to_string(w % 3) + "]",
                          nine(static_cast<double>(textbook_weights[i][w])), nine(t.change[i][w]),
                          nine(static_cast<double>(t.weights[i][w]))});
  std::istringstream text_lines(text.output);
  for (std::string line; std::getline(text_lines, line);) {
    if (!line.starts_with("    w[")) continue;
    std::istringstream words(line);
    std::vector<std::string>& fields = shown.emplace_back();
    for (std::string word; words >> word;) fields.push_back(word);
  }
  EXPECT_EQ(shown, expected);
  EXPECT_NE(text.output.find("errors: error = target - output, tolerance 0.100000001\n"), std::string::npos);
  EXPECT_NE(text.output.find("  updated: some error is beyond the tolerance\n"), std::string::npos);

  const program_result markdown = run({"trace", "--net", "textbook.wts", "--set", "xor.set", "--tolerance", "0.1",
                                       "--pass", "1-2", "--pair", "2", "--format", "markdown"});
  ASSERT_EQ(markdown.exit_status, 0) << markdown.errors;
  std::istringstream lines(markdown.output);
  std::vector<std::vector<std::string>> table;  // the rows of the table being read, as cells
  int tables = 0;
  std::string previous;
  // A separator cell: dashes, with a colon at either end or both.
  const auto separator = [](std::string cell) {
    if (cell.starts_with(":")) cell.erase(0, 1);
    if (cell.ends_with(":")) cell.pop_back();
    return !cell.empty() && cell.find_first_not_of('-') == std::string::npos;
  };
  const auto finish_table = [&] {
    if (table.empty()) return;
    ++tables;
    ASSERT_GE(table.size(), 3u) << "a table without rows, at table " << tables;
    for (const std::string& cell : table[1]) EXPECT_TRUE(separator(cell)) << cell;
    for (const auto& row : table) EXPECT_EQ(row.size(), table[0].size()) << "at table " << tables;
    table.clear();
  };
  for (std::string line; std::getline(lines, line); previous = line) {
    if (!line.starts_with("|")) {
      finish_table();
      continue;
    }
    if (table.empty()) {
      EXPECT_EQ(previous, "") << "a table must follow a blank line";
    }
    ASSERT_TRUE(line.ends_with("|")) << line;
    std::vector<std::string> cells;
    std::istringstream row(line.substr(1, line.size() - 2));
    for (std::string cell; std::getline(row, cell, '|');) {
      cell.erase(0, cell.find_first_not_of(' '));
      cell.erase(cell.find_last_not_of(' ') + 1);
      cells.push_back(cell);
    }
    table.push_back(cells);
  }
  finish_table();
  // Forward pass, errors, deltas and weights for each of the two steps.
  EXPECT_EQ(tables, 8);
  EXPECT_NE(markdown.output.find("## Pass 2, pair 2\n"), std::string::npos);
}

// After the last pair of pass P, the weights are those train saves after --max-passes P.
TEST_F(Trace, TheWeightsAfterAPassAreThoseTrainSaves) {
  for (const char* pass : {"1", "3", "40"}) {
    SCOPED_TRACE(std::string("pass ") + pass);
    const program_result traced = run({"trace", "--net", "textbook.wts", "--set", "xor.set", "--tolerance", "0.1",
                                       "--pass", pass, "--pair", "4", "--format", "json"});
    ASSERT_EQ(traced.exit_status, 0) << traced.errors;
    const program_result trained = run({"train", "--net", "textbook.wts", "--set", "xor.set", "--tolerance", "0.1",
                                        "--max-passes", pass, "--save", "trained.wts"});
    ASSERT_EQ(trained.exit_status, 1) << trained.errors;
    const parsed_json json = parse_json(dir_, traced.output);
    // The saved file holds each weight exactly: the trace's nine digits give back the float.
    std::string expected = "@0.5 3\n3 3 1 \n";
    for (std::size_t i = 0; i < 2; ++i) {
      expected += "\n";
      for (std::size_t r = 0; r < (i == 0 ? 3u : 1u); ++r) {
        for (std::size_t k = 0; k < 3; ++k) {
          const std::string at = "/0/weights" + path_of({i, r, k});
          append_shortest_width11(expected, static_cast<float>(std::strtod(json.leaves.at(at).c_str(), nullptr)));
          expected += ' ';
        }
        expected += "\n";
      }
    }
    EXPECT_EQ(dir_.read("trained.wts"), expected);
  }
}

TEST_F(Trace, ErrorsNameTheProblemAndWriteNothing) {
  // A bias weight so large that the output node's exponential overflows at the first pair.
  dir_.write("huge.wts", "@1.000000 2\n3 1 \n\n-1000.000000    0.000000    0.000000 \n");
  // Its first pair is fine; its second one's net input is -1000.
  dir_.write("late.wts", "@0.000000 2\n3 1 \n\n0.000000    -1.000000    0.000000 \n");
  dir_.write("late.set", "0 0 0\n1000 0 1\n");
  struct error_case {
    const char* comment;
    program_args args;
    int status;
    std::string error;
  };
  const std::string hint = "\n" + usage_hint;
  const program_args xor_net = {"trace", "--layers", "2,3,1", "--seed", "1", "--rate", "1", "--tolerance", "0.1",
                                "--set", "xor.set"};
  const auto with = [&](std::vector<std::string> more) {
    program_args args = xor_net;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const error_case cases[] = {
      {"no set", {"trace", "--net", "textbook.wts", "--tolerance", "0.1"}, 2, "trace needs --set FILE" + hint},
      {"no tolerance", {"trace", "--net", "textbook.wts", "--set", "xor.set"}, 2, "trace needs --tolerance" + hint},
      {"both networks", with({"--net", "textbook.wts"}), 2, "trace needs one of --layers and --net" + hint},
      {"pass 0", with({"--pass", "0"}), 2,
       "invalid value '0' for --pass: must be from 1 to 9223372036854775807" + hint},
      {"a range backwards", with({"--pair", "3-2"}), 2, "invalid value '3-2' for --pair: the range runs backwards" + hint},
      {"a range with no end", with({"--pair", "2-"}), 2, "invalid value '' for --pair: not an integer" + hint},
      {"an unknown format", with({"--format", "xml"}), 2,
       "invalid value 'xml' for --format: must be text, markdown or json" + hint},
      {"a pair beyond the set", with({"--pair", "5"}), 2, "xor.set: --pair 5 asked for, but training uses 4 pairs\n"},
      {"a pair beyond --pairs", with({"--pairs", "2", "--pair", "1-3"}), 2,
       "xor.set: --pair 3 asked for, but training uses 2 pairs\n"},
      // XOR converges in pass 918 (the guide's first session).
      {"a pass after convergence", with({"--pass", "900-919"}), 2,
       "training converges in pass 918: pass 919 is never reached\n"},
      // Every step is found reached, fault-free, before the first is written.
      {"an overflowing exponential after the first steps shown",
       {"trace", "--net", "late.wts", "--set", "late.set", "--tolerance", "0.1", "--pair", "1-2"}, 3,
       "The argument being passed to the exponential function e(x) is too large.\nThe argument passed is "
       "1000.000000\n\nInspect the training set for abnormally large values.\nThese may cause the net input into "
       "the neuron to become too large.\nIf this is the case, rescale the training set to smaller values\nand start "
       "over.\n"},
      {"an overflowing exponential", {"trace", "--net", "huge.wts", "--set", "xor.set", "--tolerance", "0.1"}, 3,
       "The argument being passed to the exponential function e(x) is too large.\nThe argument passed is "
       "1000.000000\n\nInspect the training set for abnormally large values.\nThese may cause the net input into "
       "the neuron to become too large.\nIf this is the case, rescale the training set to smaller values\nand start "
       "over.\n"},
  };
  for (const error_case& c : cases) {
    SCOPED_TRACE(c.comment);
    const program_result result = run(c.args);
    EXPECT_EQ(result.exit_status, c.status);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors, "synova: " + c.error);
  }
}

// A range of any length is written as it is taken: the memory of twenty thousand steps (some
// 50 MB held whole) is the memory of one.
TEST_F(Trace, ALongRangeTakesTheMemoryOfOneStep) {
  if (address_sanitizer_build) GTEST_SKIP() << "AddressSanitizer keeps freed blocks in quarantine";
  const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(sink, 0);
  session_setup setup;
  setup.output = given_stream(sink);
  const auto peak_kb = [&](const std::string& passes) {
    pipe_session s(dir_.path(), {},
                   {"trace", "--layers", "2,3,1", "--seed", "1", "--rate", "1", "--tolerance", "0", "--set", "xor.set",
                    "--pass", passes, "--pair", "1-4", "--format", "json"},
                   {}, setup);
    s.close_input();
    const program_result result = s.wait_exit(60s);
    EXPECT_EQ(result.exit_status, 0) << result.errors;
    EXPECT_EQ(result.errors, "");
    return result.peak_resident_kb;
  };
  const long one = peak_kb("1");
  const long many = peak_kb("1-5000");
  ::close(sink);
  EXPECT_LE(many, one + 8 * 1024) << "one step takes " << one << " KiB";
}

}  // namespace
}  // namespace synova::test
