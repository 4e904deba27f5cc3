// `synova run --scaling`: rows of a CSV file in the user's units, scaled as the training rows
// were, propagated one by one, and written as a CSV of class names and outputs or of values in
// the targets' units. Inputs outside the training rows' range are counted and named, never refused.
#include "cli/scaled_run.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "cli/cli.hpp"
#include "cli/interrupt.hpp"
#include "cli/named_files.hpp"
#include "cli/owned_network.hpp"
#include "cli/scaled_rows.hpp"
#include "data/csv_field.hpp"
#include "data/csv_reader.hpp"
#include "data/data_table.hpp"
#include "data/header_index.hpp"
#include "engine/fault.hpp"
#include "engine/trainer.hpp"
#include "files/number_format.hpp"
#include "files/safe_save.hpp"

namespace synova::cli {

namespace {

std::string header_line(const csv_reader& reader, const std::vector<std::size_t>& kept, const scaling& s) {
  std::vector<std::string_view> names;
  for (const std::size_t c : kept) names.push_back(reader.header()[c]);
  for (const target_scaling& t : s.targets) {
    names.push_back(t.name);
    if (t.classes) names.insert(names.end(), t.class_names.begin(), t.class_names.end());
  }
  std::string line;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) line += ',';
    append_csv_field(line, names[i]);
  }
  return line + "\n";
}

// One row's results after its kept cells: for a class target the class of the largest output
// (the first of them on a tie) and every class's output; for a numeric target its value.
void append_results(std::string& line, const csv_reader& reader, const scaling& s, const float* outputs) {
  for (const target_scaling& t : s.targets) {
    line += ',';
    if (!t.classes) {
      // An output beyond the targets' outputs, over a range near the floats' whole span.
      const float value = unscale_output(t, *outputs++);
      if (!std::isfinite(value))
        throw data_error(reader.name() + ": line " + std::to_string(reader.line()) + ": the output for the target " +
                         quoted_for_message(t.name) + " is beyond the range of the program's numbers");
      append_shortest(line, value);
      continue;
    }
    const std::size_t count = t.class_names.size();
    const std::size_t best = static_cast<std::size_t>(std::max_element(outputs, outputs + count) - outputs);
    append_csv_field(line, t.class_names[best]);
    for (std::size_t k = 0; k < count; ++k) {
      line += ',';
      append_shortest(line, outputs[k]);
    }
    outputs += count;
  }
  line += '\n';
}

}  // namespace

int scaled_run(const parsed_args& args) {
  const std::vector<std::string>& operands = args.operands();
  if (operands.size() < 2) throw usage_error("run --scaling needs a network file and a data file");
  if (operands.size() > 3) throw usage_error("unexpected operand '" + operands[3] + "'");
  std::vector<std::string> keep;
  if (const auto text = args.value("keep")) {
    for (std::size_t start = 0;;) {
      const std::size_t comma = text->find(',', start);
      keep.push_back(text->substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (keep.back().empty())
        throw usage_error("invalid value '" + *text + "' for --keep: not a list of columns separated by commas");
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  const std::string& net_name = operands[0];
  const std::string& data_name = operands[1];
  const std::string results_name = operands.size() > 2 ? operands[2] : "-";
  refuse_shared_files({{"--scaling", args.value("scaling"), false},
                       {"NET", net_name, false},
                       {"DATA", data_name, false},
                       {"RESULTS", results_name, true}});

  owned_network owned;
  load_network_file(net_name, owned);
  network& n = owned.n;
  const scaling s = scaling_for_network(*args.value("scaling"), net_name, n);
  data_source data(data_name);
  catch_signals(on_interrupt::end);
  try {
    csv_reader reader(data.fd(), data.shown_name());
    scaled_rows rows(reader, s);
    std::vector<std::size_t> kept;
    const header_index columns(reader.header());
    for (const std::string& name : keep) {
      const std::size_t named = columns.first(name);
      kept.push_back(named != header_index::none ? named : column_named(reader, name));
    }

    safe_save results;
    const bool opened = results_name == "-" ? results.open_descriptor(STDOUT_FILENO) : results.open(results_name);
    if (!opened) throw input_error(shown_output(results_name) + ": cannot write the results: " + reason(results.error()));
    results.write(header_line(reader, kept, s));

    trainer runner(n, options_for(1));
    std::string line;
    clear_float_faults();
    while (rows.next()) {
      const float* result = runner.forward_only(rows.inputs());
      check_float_faults();
      line.clear();
      for (std::size_t k = 0; k < kept.size(); ++k) {
        if (k > 0) line += ',';
        append_csv_field(line, reader.cells()[kept[k]]);
      }
      // Without kept columns the line starts with the first result, not a delimiter.
      const std::size_t start = line.size();
      append_results(line, reader, s, result);
      if (kept.empty()) line.erase(start, 1);
      results.write(line);
    }
    if (results.finish() != save_status::saved)
      throw input_error(shown_output(results_name) + ": could not write the results: " + reason(results.error()));
    rows.report_outside();
  } catch (const data_error& error) {
    throw input_error(error.what());
  }
  return status_ok;
}

}  // namespace synova::cli
