// `synova run --scaling`: rows of a CSV file in the user's units, scaled as the training rows
// were, propagated one by one, and written as a CSV of class names and outputs or of values in
// the targets' units. Inputs outside the training rows' range are counted and named, never refused.
#include "cli/scaled_run.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "cli/cli.hpp"
#include "cli/interrupt.hpp"
#include "cli/owned_network.hpp"
#include "data/csv_field.hpp"
#include "data/csv_reader.hpp"
#include "data/data_table.hpp"
#include "data/scaling_file.hpp"
#include "engine/fault.hpp"
#include "engine/trainer.hpp"
#include "files/input_file.hpp"
#include "files/number_format.hpp"
#include "files/safe_save.hpp"

namespace synova::cli {

namespace {

// How many of the rows with inputs outside the training range are named one by one.
constexpr std::size_t named_outside = 5;

// The column of the header with exactly this name; throws when there is none or more than one.
std::size_t column_of_input(const csv_reader& reader, const std::string& name) {
  const std::vector<std::string>& header = reader.header();
  const auto found = std::find(header.begin(), header.end(), name);
  if (found == header.end())
    throw input_error(reader.name() + ": no column " + quoted_for_message(name) + ", an input of the network");
  if (std::find(found + 1, header.end(), name) != header.end())
    throw input_error(reader.name() + ": line 1: two columns are named " + quoted_for_message(name));
  return static_cast<std::size_t>(found - header.begin());
}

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
void append_results(std::string& line, const scaling& s, const float* outputs) {
  for (const target_scaling& t : s.targets) {
    line += ',';
    if (!t.classes) {
      append_shortest(line, unscale_output(t, *outputs++));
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

std::string counted(std::size_t count, const char* thing) {
  return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

std::string shortest_text(float value) {
  std::string text;
  append_shortest(text, value);
  return text;
}

// The first input outside the training range of a row, named by its line and column.
void report_outside(const csv_reader& reader, std::size_t column, const input_scaling& in) {
  const std::string text = reader.where(column) + ": " + std::string(name_in_cell(reader, column)) +
                           " is outside the training rows' range, " + shortest_text(in.min) + " to " +
                           shortest_text(in.max);
  std::fprintf(stderr, "synova: %s\n", text.c_str());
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

  scaling s;
  try {
    s = read_scaling_file(*args.value("scaling"));
  } catch (const data_error& error) {
    throw input_error(error.what());
  }
  owned_network owned;
  load_network_file(net_name, owned);
  network& n = owned.n;
  const auto inputs = static_cast<std::size_t>(n.nodes_in_layer.front() - 1);
  const auto outputs = static_cast<std::size_t>(n.nodes_in_layer.back());
  if (inputs != s.inputs.size() || outputs != s.output_count())
    throw input_error(net_name + ": the network has " + counted(inputs, "input") + " and " +
                      counted(outputs, "output") + ", the scaling " + *args.value("scaling") + " is for " +
                      counted(s.inputs.size(), "input") + " and " + counted(s.output_count(), "output"));

  std::optional<input_file> data_file;
  int fd = STDIN_FILENO;
  if (data_name != "-") {
    data_file.emplace(data_name);
    if (!data_file->is_open()) throw input_error(data_name + ": cannot open the data: " + open_failure(data_name));
    fd = data_file->fd();
  }
  catch_signals(on_interrupt::end);
  try {
    csv_reader reader(fd, data_name == "-" ? "standard input" : data_name);
    std::vector<std::size_t> input_columns;
    for (const input_scaling& in : s.inputs) input_columns.push_back(column_of_input(reader, in.name));
    std::vector<std::size_t> kept;
    for (const std::string& name : keep) kept.push_back(column_named(reader, name));

    safe_save results;
    const bool opened = results_name == "-" ? results.open_descriptor(STDOUT_FILENO) : results.open(results_name);
    if (!opened) throw input_error(results_name + ": cannot write the results");
    results.write(header_line(reader, kept, s));

    trainer runner(n, options_for(1));
    std::vector<float> scaled(std::max<std::size_t>(inputs, 1));
    std::size_t outside_rows = 0;
    std::string line;
    clear_float_faults();
    while (reader.next_row()) {
      bool outside = false;
      for (std::size_t i = 0; i < inputs; ++i) {
        const float x = number_in_cell(reader, input_columns[i]);
        const input_scaling& in = s.inputs[i];
        if (x < in.min || x > in.max) {
          if (!outside && outside_rows < named_outside) report_outside(reader, input_columns[i], in);
          outside = true;
        }
        scaled[i] = scale_input(in, x);
      }
      outside_rows += outside ? 1 : 0;
      const float* result = runner.forward_only(scaled.data());
      check_float_faults();
      line.clear();
      for (std::size_t k = 0; k < kept.size(); ++k) {
        if (k > 0) line += ',';
        append_csv_field(line, reader.cells()[kept[k]]);
      }
      // Without kept columns the line starts with the first result, not a delimiter.
      const std::size_t start = line.size();
      append_results(line, s, result);
      if (kept.empty()) line.erase(start, 1);
      results.write(line);
    }
    if (results.finish() != save_status::saved) throw input_error(results_name + ": could not write the results");
    if (outside_rows > 0) {
      std::fprintf(stderr, "synova: %s: %zu %s inputs outside the training rows' range%s\n", reader.name().c_str(),
                   outside_rows, outside_rows == 1 ? "row has" : "rows have",
                   outside_rows > named_outside ? " (the first 5 named above)" : "");
    }
  } catch (const data_error& error) {
    throw input_error(error.what());
  }
  return status_ok;
}

}  // namespace synova::cli
