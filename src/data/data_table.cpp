// The chosen columns of a CSV file read into blocks of values. A target keeps, beside its
// numbers, the distinct texts it has met while they are few enough to be classes, so that it
// can turn out to be a class column at any row without its cells being kept.
#include "data/data_table.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>
#include <unordered_map>

#include "data/header_index.hpp"
#include "files/number_scan.hpp"

namespace synova {

namespace {

// Turns the reader's text cells into typed columns in two stages: names are settled against the
// header once, then the rows are read in a single pass. choose_columns fills the lists of column
// places, and force_classes marks entries among its targets, so it comes second. read_data_table
// then drives the reader, sending input cells through number_in_cell and each target's cells to a
// target_builder of its own, whose finish settles numbers or classes after the last row. Cells are
// views that the next row invalidates, so whatever is kept is converted or copied before then.
std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string quoted(std::string_view name) { return quoted_for_message(name); }

// One target column as its rows come.
class target_builder {
 public:
  target_builder(std::string name, bool forced_classes) : names_met_(forced_classes), forced_(forced_classes) {
    result_.name = std::move(name);
  }

  // An unforced cell is tried as a number first, but its text is recorded too while the column may
  // still be classes. A later name can then make classes of the earlier numbers without the file
  // being read again.
  void add(const csv_reader& reader, std::size_t column) {
    const std::string_view text = name_in_cell(reader, column);
    if (forced_) {
      add_text(reader, column, text);
      return;
    }
    const scanned<float> scan = scan_real(text);
    // A number must take up the whole cell; where the scan stops short, the cell counts as a name.
    const bool number = scan.status == scan_status::number && scan.consumed == text.size();
    if (scan.status == scan_status::out_of_range && scan.consumed == text.size())
      throw data_error(reader.where(column) + ": " + quoted(text) + " is beyond the range of the program's numbers");
    if (!number) {
      if (!keeps_texts_)
        throw data_error(reader.where(column) + ": " + quoted(text) + " is no number, and the column has more than " +
                         std::to_string(most_outputs) + " distinct values to be classes");
      // Set before add_text runs, which reads it: a name that is itself the one text too many must
      // be refused there, not taken as leave to drop the texts.
      names_met_ = true;
    }
    // The NaN only keeps one value per row. It never reaches the result, since a name has set
    // names_met_ and finish then discards values_.
    values_.push_back(number ? scan.value : std::numeric_limits<float>::quiet_NaN());
    if (keeps_texts_) add_text(reader, column, text);
  }

  // Moves the members out, so it is called once, after the last add.
  target_values finish() {
    if (!names_met_) {
      result_.numbers = std::move(values_);
      return std::move(result_);
    }
    result_.classes = true;
    std::vector<float>().swap(values_);
    std::vector<std::uint32_t> order(texts_.size());
    std::iota(order.begin(), order.end(), 0u);
    // Ids follow the order met, but class indices must follow byte order, which class_index
    // searches by. Texts met as b, c, a have ids 0, 1, 2; order becomes 2, 0, 1 and its inverse,
    // rank, 1, 2, 0. Rows b, c, a, b thus go from ids 0, 1, 2, 0 to classes 1, 2, 0, 1.
    std::sort(order.begin(), order.end(), [this](std::uint32_t a, std::uint32_t b) { return texts_[a] < texts_[b]; });
    std::vector<std::uint32_t> rank(texts_.size());
    for (std::uint32_t r = 0; r < order.size(); ++r) {
      rank[order[r]] = r;
      result_.class_names.push_back(texts_[order[r]]);
    }
    result_.class_sizes.assign(texts_.size(), 0);
    result_.class_of_row.reserve(row_ids_.size());
    for (const std::uint32_t id : row_ids_) {
      result_.class_of_row.push_back(rank[id]);
      ++result_.class_sizes[rank[id]];
    }
    return std::move(result_);
  }

 private:
  // A cell's text as a class name (while the column may still be one of classes).
  void add_text(const csv_reader& reader, std::size_t column, std::string_view text) {
    // The id is the text's place in texts_, taken before the push below, so the two must grow
    // together. Texts are compared as written: 1 and 1.0 are two classes.
    const auto [at, added] = ids_.try_emplace(std::string(text), static_cast<std::uint32_t>(texts_.size()));
    if (added) texts_.push_back(at->first);
    row_ids_.push_back(at->second);
    // 32767 distinct texts are still allowed; the 32768th lands here.
    if (texts_.size() > most_outputs) {
      if (names_met_)
        throw data_error(reader.where(column) + ": more than " + std::to_string(most_outputs) +
                         " classes in the column");
      // Numbers only so far, and too many to be classes: a column of numbers unless a name
      // comes, which the check above then refuses.
      keeps_texts_ = false;
      // Swapping with an empty container gives the memory back, where clear() could keep it for
      // the rest of the file.
      std::unordered_map<std::string, std::uint32_t>().swap(ids_);
      std::vector<std::string>().swap(texts_);
      std::vector<std::uint32_t>().swap(row_ids_);
    }
  }

  target_values result_;
  std::vector<float> values_;  // each row's number, NaN for a name
  bool names_met_;             // a cell that is no number, or forced: a column of classes
  bool forced_;
  bool keeps_texts_ = true;
  std::unordered_map<std::string, std::uint32_t> ids_;
  std::vector<std::string> texts_;      // the distinct texts in the order met
  std::vector<std::uint32_t> row_ids_;  // each row's text
};

}  // namespace

std::size_t column_named(const csv_reader& reader, std::string_view name) {
  const std::vector<std::string>& header = reader.header();
  // Names go before numbers: in a header whose fifth column is called 2, the name 2 finds the
  // fifth column, not the second.
  for (std::size_t c = 0; c < header.size(); ++c)
    if (header[c] == name) return c;
  std::size_t number = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
  // The whole name must be digits and within 1 to the column count, so 0, 3x and a number too
  // large for size_t all end in the error below.
  if (error == std::errc() && end == name.data() + name.size() && number >= 1 && number <= header.size())
    return number - 1;
  throw data_error(reader.name() + ": no column " + quoted(name) + blanks_hint(reader, name));
}

std::string blanks_hint(const csv_reader& reader, std::string_view name) {
  const std::vector<std::string>& header = reader.header();
  for (std::size_t c = 0; c < header.size(); ++c)
    if (header[c] != name && !trimmed(header[c]).empty() && trimmed(header[c]) == trimmed(name))
      return " (column " + std::to_string(c + 1) + " is named " + quoted(header[c]) + ")";
  return "";
}

table_columns choose_columns(const csv_reader& reader, const std::vector<std::string>& targets,
                             const std::optional<std::vector<std::string>>& inputs) {
  table_columns chosen;
  const header_index by_name(reader.header());
  // One set of marks for targets and inputs together, by place and not by name: it catches a
  // column taken as both, or once by name and once by number.
  std::vector<bool> used(reader.header().size(), false);
  const auto take = [&](const std::string& name, std::vector<std::size_t>& into) {
    const std::size_t named = by_name.first(name);
    // The index knows names only; column_named adds the look-up by number and the error for a name
    // that fits nothing.
    const std::size_t c = named != header_index::none ? named : column_named(reader, name);
    if (used[c]) throw data_error(reader.name() + ": column " + quoted(name) + " is chosen twice");
    used[c] = true;
    into.push_back(c);
  };
  // Targets come first because the default inputs are whatever columns they leave unused.
  for (const std::string& name : targets) take(name, chosen.targets);
  if (inputs) {
    for (const std::string& name : *inputs) take(name, chosen.inputs);
  } else {
    for (std::size_t c = 0; c < used.size(); ++c)
      if (!used[c]) chosen.inputs.push_back(c);
  }
  if (chosen.inputs.empty()) throw data_error(reader.name() + ": no input columns beside the targets");
  const std::vector<std::string>& header = reader.header();
  // Only chosen columns are checked, though the twin that spoils a name may be an unchosen one.
  // With inputs left to the default, a column without a name becomes an input and is refused here.
  for (const std::vector<std::size_t>* group : {&chosen.inputs, &chosen.targets}) {
    for (const std::size_t c : *group) {
      if (header[c].empty())
        throw data_error(reader.name() + ": line 1, column " + std::to_string(c + 1) +
                         ": the column has no name in the header");
      // The first other column of the name, as a pass over the header would meet it.
      const std::size_t first = by_name.first(header[c]);
      // In a header a, b, a, the third column finds the first as its twin through first(), while
      // the first column finds itself there and needs second(). Both report columns 1 and 3.
      const std::size_t other = first != c ? first : by_name.second(header[c]);
      if (other != header_index::none)
        throw data_error(reader.name() + ": line 1: the name " + quoted(header[c]) + " is that of columns " +
                         std::to_string(std::min(c, other) + 1) + " and " + std::to_string(std::max(c, other) + 1));
    }
  }
  return chosen;
}

void force_classes(const csv_reader& reader, table_columns& columns, const std::vector<std::string>& names) {
  // Earlier marks are dropped and the list sized to the targets, so a change of targets after this
  // call would leave it out of step.
  columns.forced_classes.assign(columns.targets.size(), false);
  for (const std::string& name : names) {
    const std::size_t c = column_named(reader, name);
    const auto at = std::find(columns.targets.begin(), columns.targets.end(), c);
    if (at == columns.targets.end())
      throw data_error(reader.name() + ": column " + quoted(name) + " is to be classes, but it is no target");
    columns.forced_classes[static_cast<std::size_t>(at - columns.targets.begin())] = true;
  }
}

// The result points into the reader's current row and lasts only until its next_row.
std::string_view name_in_cell(const csv_reader& reader, std::size_t column) {
  const std::string_view text = trimmed(reader.cells()[column]);
  if (text.empty()) throw data_error(reader.where(column) + ": the cell is empty");
  return text;
}

float number_in_cell(const csv_reader& reader, std::size_t column) {
  const std::string_view text = name_in_cell(reader, column);
  const scanned<float> scan = scan_real(text);
  // A scan that stops before the cell's end is no number whatever its status, and falls through to
  // the last error.
  if (scan.consumed == text.size()) {
    if (scan.status == scan_status::number) return scan.value;
    if (scan.status == scan_status::out_of_range)
      throw data_error(reader.where(column) + ": " + quoted(text) + " is beyond the range of the program's numbers");
  }
  throw data_error(reader.where(column) + ": " + quoted(text) + " is not a number");
}

data_table read_data_table(csv_reader& reader, const table_columns& columns) {
  data_table table;
  for (const std::size_t c : columns.inputs) table.input_names.push_back(reader.header()[c]);
  std::vector<target_builder> targets;
  for (std::size_t t = 0; t < columns.targets.size(); ++t)
    targets.emplace_back(reader.header()[columns.targets[t]],
                         t < columns.forced_classes.size() && columns.forced_classes[t]);
  while (reader.next_row()) {
    // Values are appended in the order of input_names, which is what lets input_row find a row by
    // multiplication alone.
    for (const std::size_t c : columns.inputs) table.inputs.push_back(number_in_cell(reader, c));
    for (std::size_t t = 0; t < targets.size(); ++t) targets[t].add(reader, columns.targets[t]);
    // The line is stored because it can't be worked out from the row's index: skipped empty lines
    // and line ends inside quotes shift it.
    table.row_lines.push_back(reader.line());
    ++table.rows;
  }
  if (table.rows == 0) throw data_error(reader.name() + ": no rows after the header");
  for (target_builder& target : targets) table.targets.push_back(target.finish());
  return table;
}

}  // namespace synova
