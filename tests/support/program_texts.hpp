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

// Two inputs, one output, no hidden layer: the output is 1 / (1 + e^(x2 - x1)), so 0.5 when
// the inputs are equal, 0.731059 for (1, 0) and 0.268941 for (0, 1).
inline const std::string difference_net = "@0.5 2\n3 1 \n\n   0.000000    1.000000   -1.000000 \n";

}  // namespace synova::test
