// `synova prepare`: a CSV file read whole and checked, split, scaled on its training rows, and
// written as the program's training sets and a scaling file. Nothing is written until every
// cell has been read; the files are then saved safely and put in place together.
#include "cli/prepare_command.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "cli/cli.hpp"
#include "cli/interrupt.hpp"
#include "cli/named_files.hpp"
#include "cli/scaled_rows.hpp"
#include "data/csv_reader.hpp"
#include "data/data_table.hpp"
#include "data/pair_text.hpp"
#include "data/row_text.hpp"
#include "data/scaling_file.hpp"
#include "data/split.hpp"
#include "files/number_format.hpp"
#include "files/safe_save.hpp"

namespace synova::cli {

// Takes a CSV file to training sets in one pass through memory: the reader and the chosen columns
// give a table, the split gives lists of row numbers into that table, and the scaling is fitted on
// the first list alone. Writing, through prepared_files, starts only when all of this has
// succeeded, and the report on standard output follows once the files are in place. Table, scaling
// and row lists are shared by the writing and the report, so they must stay unchanged after the
// reading.
const option_spec prepare_option_table[] = {
    {"output", 'o', "PREFIX", "the files' prefix: PREFIX.set, .val.set, .test.set, .test.csv, .scaling (required)"},
    {"target", 0, "COL,...", "the target columns, by header name or by number from 1 (required)"},
    {"inputs", 0, "COL,...", "the input columns (default: every column but the targets)"},
    {"classes", 0, "COL,...", "targets that are classes even where their cells are numbers (classes coded 0, 1, 2)"},
    {"split", 0, "TRAIN,VAL,TEST", "the fractions of the rows in each part, adding up to 1 (default: 1,0,0)"},
    {"seed", 0, "S", "the seed of the rows' order (default: 1)"},
    {"scale", 0, "minmax|zscore|none", "how the inputs are scaled, fitted on the training rows (default: minmax)"},
    {"delimiter", 0, ",|;|tab", "the cells' delimiter (default: found from the header)"},
};
const std::span<const option_spec> prepare_options = prepare_option_table;

const std::string_view prepare_details =
    "DATA is a CSV file with a header row ('-': standard input); the decimal point is always '.'.\n"
    "A target column with a cell that is no number is a column of classes: one output per class,\n"
    "in byte order of the names, coded 0 or 1; so is a target of --classes, each cell's text the\n"
    "name of a class. A numeric target is scaled onto 0.1 to 0.9. The rows are put in an order\n"
    "by the seed, and a class target is split class by class. Only the parts that get rows are\n"
    "written; the test rows also as PREFIX.test.csv, their columns in the user's units, for test\n"
    "--scaling. An empty cell, a cell of an input that is no number or a row of another width is\n"
    "named with its line and column, and nothing is written.\n";

namespace {

// Splits at each comma and keeps blanks as they are. For "a,b" the first piece ends at 1 and the
// next starts at 2, where no comma is found and the list is returned. An empty piece is refused,
// so "", "a,,b" and "a," all throw; in the last, the search starts at the end of the text and
// yields an empty name.
std::vector<std::string> column_list(std::string_view option, const std::string& text) {
  std::vector<std::string> names;
  for (std::size_t start = 0;;) {
    const std::size_t comma = text.find(',', start);
    names.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (names.back().empty())
      throw usage_error("invalid value '" + text + "' for --" + std::string(option) +
                        ": not a list of columns separated by commas");
    if (comma == std::string::npos) return names;
    start = comma + 1;
  }
}

// Compares with scale_method_name, which the report also prints, so both use one spelling. The
// list in the message is written by hand and must follow a new method.
scale_method method_named(const std::string& text) {
  for (const scale_method m : {scale_method::minmax, scale_method::zscore, scale_method::none})
    if (text == scale_method_name(m)) return m;
  throw usage_error("invalid value '" + text + "' for --scale: minmax, zscore or none");
}

// Takes both forms whole because "class" and "classes" differ by more than an s; zero takes the
// plural.
std::string counted(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string number_text(float value) {
  std::string text;
  append_shortest(text, value);
  return text;
}

// The files of a run, written whole and put in place together: a failure (a full disk, the
// file-size limit, a signal) in any of them leaves all of them as they were, so that a set is
// never left beside the scaling or the other parts of an earlier run.
class prepared_files {
 public:
  // Opens the file and fills it at once through the callback, but does not put it in place: that
  // is left to finish(). The failure check after the callback stops the run at the first file that
  // cannot be written, before the next one is opened.
  template <typename Write>
  void add(const std::string& name, Write&& write) {
    // Held by pointer, so that growth of the vector moves the pointers and not the saves
    // themselves.
    files_.push_back({name, std::make_unique<safe_save>()});
    safe_save& file = *files_.back().save;
    if (!file.open(name)) throw input_error(name + ": cannot write the file: " + reason(file.error()));
    write(file);
    if (file.failed()) throw not_written(name, file);
  }

  // Every file settled, then every one put in place, with no signal in between: a Ctrl-C
  // comes before the first rename or after the last.
  void finish() {
    // A throw from this loop comes before the first finish() on a save, so no file has been put in
    // place yet.
    for (const named_save& f : files_)
      if (f.save->settle() != save_status::saved) throw not_written(f.name, *f.save);
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    // The mask is that of the calling thread, and the old one is kept in order to restore exactly
    // what was blocked before. SIGKILL and SIGSTOP cannot be blocked.
    pthread_sigmask(SIG_BLOCK, &all, &before);
    const named_save* failed = nullptr;
    for (const named_save& f : files_) {
      // A failure ends the loop instead of throwing here, since a throw would skip the restoring
      // of the signal mask below.
      if (f.save->finish() == save_status::saved) continue;
      failed = &f;
      break;
    }
    // A signal that arrived during the loop has been pending and is delivered once it is unblocked
    // here.
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (failed != nullptr) throw not_written(failed->name, *failed->save);
  }

 private:
  static input_error not_written(const std::string& name, const safe_save& file) {
    return input_error(name + ": could not write the file: " + reason(file.error()) + "; it is as it was");
  }

  struct named_save {
    std::string name;
    std::unique_ptr<safe_save> save;
  };
  // In the order of the add() calls, which is also the order in which finish() settles the files
  // and puts them in place.
  std::vector<named_save> files_;
};

}  // namespace

// Runs in four steps whose order matters: check the arguments, read and compute everything, write
// the files, then report. Bad arguments throw usage_error before the data is opened; a data_error
// from the reading leaves as input_error.
int prepare_command(const parsed_args& args) {
  const std::vector<std::string>& operands = args.operands();
  if (operands.empty()) throw usage_error("prepare needs a data file");
  if (operands.size() > 1) throw usage_error("unexpected operand '" + operands[1] + "'");
  const std::optional<std::string> prefix = args.value("output");
  if (!prefix) throw usage_error("prepare needs --output PREFIX");
  if (prefix->empty()) throw usage_error("invalid value '' for --output: not a file name");
  if (!args.has("target")) throw usage_error("prepare needs --target COL");
  const std::vector<std::string> targets = column_list("target", *args.value("target"));
  // Stays without a value when --inputs is absent, which choose_columns can tell from a given
  // list; column_list itself never returns an empty one.
  std::optional<std::vector<std::string>> inputs;
  if (const auto text = args.value("inputs")) inputs = column_list("inputs", *text);
  std::vector<std::string> class_targets;
  if (const auto text = args.value("classes")) class_targets = column_list("classes", *text);
  // The default goes through the same parser as the option. The result is used unchecked because
  // the text is a constant that must remain a valid split.
  split_fractions fractions = *parse_split("1,0,0");
  if (const auto text = args.value("split")) {
    const auto parsed = parse_split(*text);
    if (!parsed)
      throw usage_error("invalid value '" + *text +
                        "' for --split: three fractions of at most six decimals that add up to 1, as 0.8,0.1,0.1");
    fractions = *parsed;
  }
  // The limits given to parse_integer are those of int, so the cast cannot change the value;
  // negative seeds are accepted.
  int seed = 1;
  if (const auto text = args.value("seed"))
    seed = static_cast<int>(
        parse_integer("seed", *text, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
  const scale_method method = args.has("scale") ? method_named(*args.value("scale")) : scale_method::minmax;
  // Zero stands for no delimiter chosen, and is also what delimiter_named returns for a name it
  // does not know, hence the check below.
  char delimiter = 0;
  if (const auto text = args.value("delimiter")) {
    delimiter = delimiter_named(*text);
    if (delimiter == 0) throw usage_error("invalid value '" + *text + "' for --delimiter: ',', ';' or tab");
  }

  // Must outlive the reader, which uses its descriptor, and the last message, since shown_name
  // refers into it.
  const data_source data(operands[0]);
  const std::string& shown_name = data.shown_name();

  // Declared outside the try block because the writing and the report use them after the reader is
  // gone.
  data_table table;
  scaling fitted;
  std::array<std::vector<std::size_t>, 3> parts;
  std::size_t columns = 0;
  try {
    csv_reader reader(data.fd(), shown_name, delimiter);
    columns = reader.header().size();
    table_columns chosen = choose_columns(reader, targets, inputs);
    // Must come between choosing the columns and reading the table: it changes the choice that
    // read_data_table then follows.
    force_classes(reader, chosen, class_targets);
    if (chosen.inputs.size() > most_inputs)
      throw data_error(shown_name + ": " + std::to_string(chosen.inputs.size()) +
                       " input columns, more than a network has (" + std::to_string(most_inputs) + ")");
    table = read_data_table(reader, chosen);
    // The limit is 1,073,741,824 rows, checked before split_rows puts them in order.
    if (table.rows > (std::size_t{1} << 30)) throw data_error(shown_name + ": more than 2^30 rows to put in order");
    // Each part is a list of row numbers into the table: 0 for training, 1 for validation, 2 for
    // test. The training part must have rows, since the scaling is fitted on it; the other two may
    // be empty.
    parts = split_rows(table, fractions, seed);
    if (parts[0].empty()) throw data_error(shown_name + ": the split leaves no training rows");
    fitted = fit_scaling(table, parts[0], method);
    // The fit has seen the training rows only, so values in the validation and test rows can lie
    // far outside it; each part is checked here, before any file is opened.
    for (const std::vector<std::size_t>& part : parts) check_pairs_in_range(table, fitted, part, shown_name);
    // A class target takes one output per class, so the number of outputs is known only after the
    // cells have been read.
    if (fitted.output_count() > most_outputs)
      throw data_error(shown_name + ": the targets need " + std::to_string(fitted.output_count()) +
                       " outputs, more than a network has (" + std::to_string(most_outputs) + ")");
  } catch (const data_error& error) {
    throw input_error(error.what());
  }

  // The data is read whole before any file is written, but a file written over it would be lost.
  const auto written = [&](std::size_t part, const char* suffix) {
    // An empty part gives no name, so a file that will not be written takes no part in the
    // comparison. The .set and .scaling files need no such test: the training part has rows by
    // now.
    return parts[part].empty() ? std::nullopt : std::optional<std::string>(*prefix + suffix);
  };
  // The flag marks the names that are written. The check must come before the first save is
  // opened.
  refuse_shared_files({{"DATA", operands[0], false},
                       {"--output", *prefix + ".set", true},
                       {"--output", written(1, ".val.set"), true},
                       {"--output", written(2, ".test.set"), true},
                       {"--output", written(2, ".test.csv"), true},
                       {"--output", *prefix + ".scaling", true}});
  // Set before the first save is opened, so that a signal during the writing is already handled.
  catch_signals(on_interrupt::end);
  // Both arrays are indexed as parts is; the three orders must change together.
  static const char* const suffixes[3] = {".set", ".val.set", ".test.set"};
  static const char* const part_names[3] = {"training", "validation", "test"};
  {
    // The block ends the life of the saves before the report is built. If an add() throws, they
    // are destroyed without finish() having been called.
    prepared_files files;
    for (std::size_t p = 0; p < 3; ++p) {
      if (parts[p].empty()) continue;
      files.add(*prefix + suffixes[p], [&](safe_save& file) { write_pairs(table, fitted, parts[p], file); });
      // The test rows in the user's units too, for test --scaling and run --scaling.
      if (p == 2) files.add(*prefix + ".test.csv", [&](safe_save& file) { write_rows(table, parts[p], file); });
    }
    files.add(*prefix + ".scaling", [&](safe_save& file) { file.write(scaling_text(fitted)); });
    files.finish();
  }

  // Gathered in one string and printed only after finish() has returned, so the files it names are
  // in place by then.
  std::string report = shown_name + ": " + counted(table.rows, "row", "rows") + " of " +
                       counted(columns, "column", "columns") + "\ninputs: " + std::to_string(fitted.inputs.size()) +
                       ", scaled by " + scale_method_name(method) + "\n";
  // The index t is used for the fitted targets and the table's targets alike, so both must keep
  // the same order; in the same way class_names[k] goes with class_sizes[k].
  for (std::size_t t = 0; t < fitted.targets.size(); ++t) {
    const target_scaling& target = fitted.targets[t];
    report += "target " + quoted_for_message(target.name) + ": ";
    if (target.classes) {
      report += counted(target.class_names.size(), "class:", "classes:");
      for (std::size_t k = 0; k < target.class_names.size(); ++k)
        report += (k > 0 ? ", " : " ") + quoted_for_message(target.class_names[k]) + " " +
                  std::to_string(table.targets[t].class_sizes[k]);
    } else {
      report += "numbers from " + number_text(target.min) + " to " + number_text(target.max) +
                " in the training rows, as outputs from " + number_text(target.low) + " to " + number_text(target.high);
    }
    report += "\n";
  }
  for (std::size_t p = 0; p < 3; ++p)
    if (!parts[p].empty())
      report += std::string(part_names[p]) + ": " + counted(parts[p].size(), "row", "rows") + " in " + *prefix +
                suffixes[p] + (p == 2 ? " and " + *prefix + ".test.csv" : "") + "\n";
  report += "scaling: " + *prefix + ".scaling, for a network of " + counted(fitted.inputs.size(), "input", "inputs") +
            " and " + counted(fitted.output_count(), "output", "outputs") + "\n";
  std::fputs(report.c_str(), stdout);
  // A part this run leaves empty may still lie there from an earlier run under the same prefix,
  // where a later --validate or test would take it for this run's.
  for (std::size_t p = 1; p < 3; ++p) {
    if (!parts[p].empty()) continue;
    // For validation the second entry is null and skipped, so only .val.set is looked for; for
    // test both .test.set and .test.csv are.
    for (const char* suffix : {suffixes[p], p == 2 ? ".test.csv" : nullptr}) {
      if (suffix == nullptr) continue;
      const std::string stale = *prefix + suffix;
      struct stat about {};
      // Passes over a name that does not exist, one that is no regular file, and the data file
      // itself: with DATA out.test.csv, prefix out and no test rows, the input would otherwise be
      // called a leftover. What remains is only named on standard error; it is not removed, and
      // the status stays the same.
      if (::stat(stale.c_str(), &about) != 0 || !S_ISREG(about.st_mode) || same_existing_file(stale, operands[0]))
        continue;
      std::fprintf(stderr, "synova: %s: left from an earlier run (this run has no %s rows)\n", stale.c_str(),
                   part_names[p]);
    }
  }
  // A failed write of the report is the command line's to name, with the system's reason.
  flush_standard_output();
  return status_ok;
}

}  // namespace synova::cli
