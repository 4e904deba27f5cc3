// The program's prompts and messages as the tests expect them, in UTF-8, written once.
#pragma once

#include <string>

namespace synova::test {

inline const std::string read_prompt = "\nFile containing architecture/weights \xC2\xBB";
inline const std::string save_prompt = "\nFile to save weights (return if no save)\xC2\xBB";
inline const std::string observations_prompt = "\nFile containing observations to be propagated \xC2\xBB";
inline const std::string results_prompt = "\nFile to write results of propagation \xC2\xBB";
inline const std::string propagation_prompts = read_prompt + observations_prompt + results_prompt;
inline const std::string not_architectural = "This is not an architectural file.";
// The command line's hint after a usage error.
inline const std::string usage_hint = "Try 'synova --help' for more information.\n";

// XOR on a 2-3-1 network from fixed weights: with beta 1 and tolerance 0.1 it converges.
inline constexpr const char* xor_weights_file =
    "@1.000000 3\n3 3 1 \n0.1 -0.2 0.3\n-0.4 0.9 -0.7\n0.5 -0.8 0.6\n\n0.2 -0.5 0.7\n";
inline constexpr const char* xor_set = "0 0 0\n0 1 1\n1 0 1\n1 1 0\n";
// Targets no logistic output reaches: with tolerance 0 training never converges.
inline constexpr const char* endless_set = "0 0 2\n0 1 2\n1 0 2\n1 1 2\n";

// Two inputs, one output, no hidden layer: the output is 1 / (1 + e^(x2 - x1)), so 0.5 when
// the inputs are equal, 0.731059 for (1, 0) and 0.268941 for (0, 1).
inline const std::string difference_net = "@0.5 2\n3 1 \n\n   0.000000    1.000000   -1.000000 \n";

// The four corners (0, 0), (0, 1), (1, 0), (1, 1) as observations in every layout a file may
// have, and the results file difference_net gives for them.
struct observation_layout {
  const char* comment;
  const char* observations;
};
inline constexpr observation_layout corner_layouts[] = {
    {"one observation per line", "0 0\n0 1\n1 0\n1 1\n"},
    {"all on one line", "0 0 0 1 1 0 1 1"},
    {"one number per line", "0\n0\n0\n1\n1\n0\n1\n1\n"},
    {"surplus numbers begin the next observation", "0 0 0\n1 1 0\n1 1\n"},
    {"tabs, CR LF and blank lines", "0\t0\r\n\r\n0\t1\r\n1 0\r\n\r\n1\t1\r\n\r\n"},
    {"other forms of the same numbers", "0.0 +0 +0 1e0 1. .0 10e-1 100E-2"},
};
inline const std::string corner_results =
    "2 1\n"
    "0.000000 0.000000          0.500000 \n"
    "0.000000 1.000000          0.268941 \n"
    "1.000000 0.000000          0.731059 \n"
    "1.000000 1.000000          0.500000 \n";

}  // namespace synova::test
