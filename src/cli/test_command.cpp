// `synova test NET SET`: the network read from its file, the set read whole and checked as
// --set is, every pair propagated without an update; the figures are those of the library's
// synova_measure and of the validation columns of a training log.
#include "cli/test_command.hpp"

#include <cmath>
#include <cstdio>
#include <limits>
#include <variant>

#include "cli/cli.hpp"
#include "cli/interrupt.hpp"
#include "cli/owned_network.hpp"
#include "cli/scaled_rows.hpp"
#include "cli/scaled_test.hpp"
#include "cli/test_report.hpp"
#include "engine/cores.hpp"
#include "engine/fault.hpp"
#include "engine/trainer.hpp"
#include "files/entry_location.hpp"
#include "training/pair_file.hpp"
#include "training/set_report.hpp"

namespace synova::cli {

const option_spec test_option_table[] = {
    {"pairs", 0, "N", "measure the first N pairs of the set (default: every pair in it)"},
    {"tolerance", 0, "E", "also count the pairs whose every output is within E"},
    {"worst", 0, "K", "list the K pairs of the largest errors"},
    {"json", 0, "", "print one JSON object instead of the text"},
    {"threads", 0, "N|auto", "threads to propagate with (default: auto); the figures are the same"},
    {"scaling", 0, "FILE", "SET is a CSV file in the user's units, scaled by FILE (PREFIX.scaling of prepare)"},
};
// A const at namespace scope is local to its file unless declared extern, as the header does; the
// span only points at the table, which therefore has to be static.
const std::span<const option_spec> test_options = test_option_table;

// The JSON keys stand in the order in which report_json writes them, so a key added there belongs
// in this text too.
const std::string_view test_details =
    "SET is a training set: pairs of inputs then targets. Prints the pairs, the largest output\n"
    "error, the mean squared error over pairs and outputs and, with --tolerance, the pairs within\n"
    "it. Where every target is 0 or 1 and, with several outputs, each pair's targets hold one 1,\n"
    "the targets name classes (the index of the 1; one output: the target) and the outputs too\n"
    "(the largest output, the first on ties; one output: 1 from 0.5 on): it adds the accuracy,\n"
    "the confusion matrix (a row per target class) and each class's precision and recall.\n"
    "--worst lists pairs by number from 1 with the line of SET where each starts, ties by number.\n"
    "With --scaling (synova test --scaling PREFIX.scaling NET DATA) the set is a CSV file with a\n"
    "header, its inputs and targets found by name, scaled and coded as prepare does; the classes\n"
    "of a class target are named, and --worst gives the lines of DATA.\n"
    "JSON keys: pairs, max_error, mse, within, accuracy, classes (with --scaling), confusion,\n"
    "precision, recall, worst.\n";

int test_command(const parsed_args& args) {
  const std::vector<std::string>& operands = args.operands();
  if (operands.size() < 2) throw usage_error("test needs a network file and a set");
  if (operands.size() > 2) throw usage_error("unexpected operand '" + operands[2] + "'");
  std::optional<int> wanted;
  if (const auto text = args.value("pairs"))
    wanted = static_cast<int>(parse_integer("pairs", *text, 1, std::numeric_limits<int>::max()));
  std::optional<float> tolerance;
  // The sign is dropped, so -0.1 means 0.1; a tolerance given is thus never negative, which leaves
  // -1 free to stand for none below.
  if (const auto text = args.value("tolerance")) tolerance = std::fabs(parse_real("tolerance", *text));
  std::size_t worst = 0;
  if (const auto text = args.value("worst"))
    worst = static_cast<std::size_t>(parse_integer("worst", *text, 1, std::numeric_limits<int>::max()));
  trainer_options options;
  // Both a missing option and "auto" leave the thread count at the default of trainer_options.
  if (const auto text = args.value("threads"); text && *text != "auto")
    options.threads = static_cast<int>(parse_integer("threads", *text, 1, most_threads));

  owned_network owned;
  load_network_file(operands[0], owned);
  network& n = owned.n;
  const std::string& set_name = operands[1];
  test_report r;
  std::vector<float> values;
  int count = 0;
  std::vector<std::uint64_t> offsets;  // of each pair in a set file
  std::vector<std::uint64_t> lines;    // of each row in a CSV file
  std::optional<bool> classes;
  if (const auto scaling_name = args.value("scaling")) {
    // The temporary scaling lives until the end of this statement, and the class names were copied
    // out of it, so nothing in rows refers to it afterwards.
    scaled_pairs rows = read_scaled_pairs(scaling_for_network(*scaling_name, operands[0], n), set_name, wanted);
    values = std::move(rows.values);
    count = rows.count;
    lines = std::move(rows.lines);
    // True or false here, never empty: a scaling with a numeric target or several targets gives
    // false, even if its coded values are all 0 and 1. For a set file it stays empty.
    classes = rows.class_names.has_value();
    if (rows.class_names) r.class_names = std::move(*rows.class_names);
  } else {
    // The first layer's node count includes one that is no input, so a first layer of 4 nodes asks
    // for pairs of 3 inputs. The last argument is true only with --worst, the one use made of the
    // offsets below.
    auto loaded =
        read_pair_file(set_name, n.nodes_in_layer.front() - 1, n.nodes_in_layer.back(), wanted, "test", worst > 0);
    if (const auto* error = std::get_if<std::string>(&loaded)) throw input_error(*error);
    pair_block pairs = std::move(std::get<pair_block>(loaded));
    values = std::move(pairs.values);
    count = pairs.count;
    offsets = std::move(pairs.offsets);
  }

  catch_signals(on_interrupt::end);
  r.tolerance = tolerance;
  // Cleared after the loading and scaling, so that the check below sees only the faults of the
  // propagation.
  clear_float_faults();
  {
    trainer propagation(n, options);
    // A tolerance of -1 stands for none given; r.tolerance then stays empty as well, and both
    // reports leave out the pairs within it.
    r.report = report_on_set(propagation, n, values.data(), count, tolerance ? *tolerance : -1.0f, worst, classes);
  }
  // A fault ends the command with the program's report (status 3).
  check_float_faults();
  // Gives r.lines one entry per worst pair, in the same order, since the reports print lines[i]
  // beside worst[i]. The index counts from 0 while the reports show index + 1: pair 3 is looked up
  // at position 2. Empty offsets mean that the rows came from a CSV file.
  if (!r.report.worst.empty()) {
    std::vector<std::uint64_t> at;
    for (const worst_pair& w : r.report.worst)
      at.push_back((offsets.empty() ? lines : offsets)[static_cast<std::size_t>(w.index)]);
    // CSV rows already carry their line numbers; a set file's offsets are turned into lines by
    // lines_at, only for the pairs listed.
    r.lines = offsets.empty() ? std::move(at) : lines_at(set_name, at);
  }
  const std::string text = args.has("json") ? report_json(r) : report_text(r);
  std::fputs(text.c_str(), stdout);
  // A failed write of the report is the command line's to name, with the system's reason.
  flush_standard_output();
  return status_ok;
}

}  // namespace synova::cli
