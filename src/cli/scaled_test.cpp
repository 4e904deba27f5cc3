// Labelled rows in the user's units: the inputs scaled as run --scaling scales them and the
// targets coded as prepare codes them, so that the figures are those of the same rows prepared.
#include "cli/scaled_test.hpp"

#include <cmath>
#include <limits>

#include "cli/options.hpp"
#include "cli/scaled_rows.hpp"
#include "data/csv_reader.hpp"
#include "data/data_table.hpp"

namespace synova::cli {

namespace {

// One row's targets, output after output, from the target columns' cells.
void append_targets(const csv_reader& reader, const scaling& s, const std::vector<std::size_t>& columns,
                    std::vector<float>& values) {
  for (std::size_t t = 0; t < s.targets.size(); ++t) {
    const target_scaling& target = s.targets[t];
    if (!target.classes) {
      values.push_back(scale_target(target, number_in_cell(reader, columns[t])));
      // A cell can hold a valid number and still scale to infinity, so the scaled value is checked
      // before it can reach the error figures.
      if (!std::isfinite(values.back()))
        throw data_error(reader.where(columns[t]) + ": " + std::string(name_in_cell(reader, columns[t])) +
                         " scales beyond the range of the program's numbers");
      continue;
    }
    const std::string_view name = name_in_cell(reader, columns[t]);
    const std::optional<std::size_t> index = class_index(target, name);
    if (!index)
      throw data_error(reader.where(columns[t]) + ": " + quoted_for_message(name) +
                       " is none of the classes the network was trained on");
    // Grows the row by one zeroed slot per class and codes into those slots: with 4 values held
    // and 3 classes the size becomes 7 and code_class writes from index 4. The pointer is taken
    // after the resize, which may move the storage.
    values.resize(values.size() + target.class_names.size());
    code_class(target, *index, values.data() + values.size() - target.class_names.size());
  }
}

}  // namespace

scaled_pairs read_scaled_pairs(const scaling& s, const std::string& data_name, std::optional<int> wanted) {
  scaled_pairs pairs;
  // Names are given only for a lone class target of two names or more; test_command passes their
  // absence on as outputs that are not to be judged as classes.
  if (s.targets.size() == 1 && s.targets[0].classes && s.targets[0].class_names.size() >= 2)
    pairs.class_names = s.targets[0].class_names;
  const data_source data(data_name);
  try {
    csv_reader reader(data.fd(), data.shown_name());
    scaled_rows rows(reader, s);
    std::vector<std::size_t> target_columns;
    const header_index columns(reader.header());
    for (const target_scaling& t : s.targets) target_columns.push_back(column_for(reader, columns, t.name, "a target"));
    const int most = wanted ? *wanted : std::numeric_limits<int>::max();
    // The count is tested first, so no row past the wanted ones is read and a bad cell there
    // raises no error.
    while (pairs.count < most && rows.next()) {
      pairs.values.insert(pairs.values.end(), rows.inputs(), rows.inputs() + s.inputs.size());
      append_targets(reader, s, target_columns, pairs.values);
      pairs.lines.push_back(reader.line());
      ++pairs.count;
    }
    // Without a wanted count the loop stops here only at the largest int, where one more row would
    // overflow the count.
    if (pairs.count == most && !wanted && reader.next_row())
      throw data_error(reader.name() + ": more rows than the program can measure");
    // Comes before the checks on the count, so that inputs outside the range are reported even
    // when too few rows were read.
    rows.report_outside();
    if (pairs.count == 0) throw data_error(reader.name() + ": no rows after the header");
    if (wanted && pairs.count < *wanted)
      throw data_error(reader.name() + ": " + std::to_string(pairs.count) + (pairs.count == 1 ? " row" : " rows") +
                       ", fewer than the " + std::to_string(*wanted) + " asked for");
  } catch (const data_error& error) {
    throw input_error(error.what());
  }
  return pairs;
}

}  // namespace synova::cli
