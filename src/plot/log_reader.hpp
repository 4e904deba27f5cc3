// Reading training logs: a CSV of sections, each opened by the line "pass,max_error" and
// followed by lines "N,X" (a pass number, that pass's largest output error), the pass numbers
// increasing within a section. A log is taken whole or not at all.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace synova {

struct log_section {
  std::vector<long long> passes;  // from 1 on, increasing
  std::vector<double> errors;     // errors[i]: the largest output error of pass passes[i], finite, >= 0
};

// The sections of a log's text. On a fault, false with `error` naming the line ("3: ...")
// and `sections` untouched.
bool parse_log(std::string_view text, std::vector<log_section>& sections, std::string& error);

// The same for the file `path`; `error` then names the file too ("run.csv:3: ...").
bool read_log(const std::string& path, std::vector<log_section>& sections, std::string& error);

}  // namespace synova
