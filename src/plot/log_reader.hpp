// Reading training logs: a CSV of sections, each opened by a header line and followed by one
// line per pass written, the pass numbers increasing within a section. A log is taken whole or
// not at all.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace synova {

// Three headers are read: "pass,max_error" (logs written before the measures were),
// "pass,max_error,mse,within", and that followed by ",val_max_error,val_mse,val_within" (held-out
// pairs measured after each pass).
enum class log_measure { max_error, mse, within };

struct log_section {
  std::vector<long long> passes;  // from 1 on, increasing
  std::vector<double> errors;     // errors[i]: the largest output error of pass passes[i], finite, >= 0
  bool measured = false;          // the section has mse and within
  std::vector<double> mse;        // finite, >= 0
  std::vector<double> within;     // whole numbers >= 0
  bool validated = false;         // the section has the held-out columns
  std::vector<double> val_errors, val_mse, val_within;

  // A measure's values, of the training pairs or the held-out ones; null when the section has
  // no such column.
  const std::vector<double>* values(log_measure m, bool held_out) const;
};

// The sections of a log's text. On a fault, false with `error` naming the line ("3: ...")
// and `sections` untouched.
bool parse_log(std::string_view text, std::vector<log_section>& sections, std::string& error);

// The same for the file `path`; `error` then names the file too ("run.csv:3: ...").
bool read_log(const std::string& path, std::vector<log_section>& sections, std::string& error);

}  // namespace synova
