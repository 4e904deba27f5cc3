// The lines of a results file: each observation's inputs, ten blanks, then its outputs, every
// number in "%f" followed by a blank.
#pragma once

#include <cstddef>
#include <string>

namespace synova {

// Appends an observation's line, after the end of the line before when line_end.
void append_result_line(std::string& out, bool line_end, const float* inputs, std::size_t input_count,
                        const float* outputs, std::size_t output_count);

// Appends the inputs of a group the observations broke off in, after the end of the line
// before when line_end.
void append_inputs(std::string& out, bool line_end, const float* inputs, std::size_t input_count);

}  // namespace synova
