// A CSV file's rows through a scaling file. Inputs outside the training rows' range are counted
// and named, never refused: a network may still answer them, and the user decides.
#include "cli/scaled_rows.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cli/options.hpp"
#include "data/data_table.hpp"
#include "data/scaling_file.hpp"
#include "files/number_format.hpp"

namespace synova::cli {

namespace {

// How many of the rows with inputs outside the training range are named one by one.
constexpr std::size_t named_outside = 5;

// Adds an s for every count but one, so zero gives "0 inputs"; fit only for nouns with a regular
// plural.
std::string counted(std::size_t count, const char* thing) {
  return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

std::string shortest_text(float value) {
  std::string text;
  append_shortest(text, value);
  return text;
}

}  // namespace

// For "-" file_ stays empty and the descriptor is that of standard input. Otherwise file_ holds
// the open file and fd_ is merely its number, usable as long as this object lives.
data_source::data_source(const std::string& name)
    : fd_(STDIN_FILENO), shown_name_(name == "-" ? "standard input" : name) {
  if (name == "-") return;
  file_.emplace(name);
  if (!file_->is_open()) throw input_error(name + ": cannot open the data: " + open_failure(name));
  fd_ = file_->fd();
}

// Reads the scaling and refuses one whose numbers of inputs and outputs differ from the network's.
// Only the counts are compared, so a scaling of the same shape made for other data passes.
scaling scaling_for_network(const std::string& scaling_name, const std::string& net_name, const network& n) {
  scaling s;
  try {
    s = read_scaling_file(scaling_name);
  } catch (const data_error& error) {
    throw input_error(error.what());
  }
  // The first layer counts one node more than the network has inputs: 5 nodes there mean 4 inputs.
  // The last layer's count is taken as it is.
  const auto inputs = static_cast<std::size_t>(n.nodes_in_layer.front() - 1);
  const auto outputs = static_cast<std::size_t>(n.nodes_in_layer.back());
  if (inputs != s.inputs.size() || outputs != s.output_count())
    throw input_error(net_name + ": the network has " + counted(inputs, "input") + " and " +
                      counted(outputs, "output") + ", the scaling " + scaling_name + " is for " +
                      counted(s.inputs.size(), "input") + " and " + counted(s.output_count(), "output"));
  return s;
}

// Returns the column's position in the header. A name that occurs twice is refused, since taking
// the first would silently pick one of two columns.
std::size_t column_for(const csv_reader& reader, const header_index& columns, const std::string& name,
                       const char* role) {
  const std::size_t found = columns.first(name);
  if (found == header_index::none)
    throw input_error(reader.name() + ": no column " + quoted_for_message(name) + ", " + role + " of the network" +
                      blanks_hint(reader, name));
  if (columns.second(name) != header_index::none)
    throw input_error(reader.name() + ": line 1: two columns are named " + quoted_for_message(name));
  return found;
}

// Matches columns by name, so the file may order them differently and hold others besides;
// columns_[i] belongs to s.inputs[i]. The buffer for the scaled values has at least one element
// even with no inputs.
scaled_rows::scaled_rows(csv_reader& reader, const scaling& s)
    : reader_(reader), scaling_(s), scaled_(std::max<std::size_t>(s.inputs.size(), 1)) {
  const header_index columns(reader.header());
  for (const input_scaling& in : s.inputs) columns_.push_back(column_for(reader, columns, in.name, "an input"));
}

// Moves to the next row and overwrites scaled_ with its values, so a caller must use them before
// calling again. Returns false when the reader has no more rows.
bool scaled_rows::next() {
  if (!reader_.next_row()) return false;
  bool outside = false;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const float x = number_in_cell(reader_, columns_[i]);
    const input_scaling& in = scaling_.inputs[i];
    // The limits themselves count as inside. Once a row is marked, its further outside cells are
    // not named, so a row gives at most one message.
    if ((x < in.min || x > in.max) && !outside) {
      outside = true;
      // The count still excludes the current row, so values 0 to 4 let exactly five rows be named.
      if (outside_rows_ < named_outside) {
        const std::string text = reader_.where(columns_[i]) + ": " + std::string(name_in_cell(reader_, columns_[i])) +
                                 " is outside the training rows' range, " + shortest_text(in.min) + " to " +
                                 shortest_text(in.max);
        std::fprintf(stderr, "synova: %s\n", text.c_str());
      }
    }
    scaled_[i] = scale_input(in, x);
    // Far outside a narrow training range, a row can scale to no number at all.
    if (!std::isfinite(scaled_[i]))
      throw data_error(reader_.where(columns_[i]) + ": " + std::string(name_in_cell(reader_, columns_[i])) +
                       " scales beyond the range of the program's numbers (the training rows' range is " +
                       shortest_text(in.min) + " to " + shortest_text(in.max) + ")");
  }
  // Counts rows, not cells: a row with three inputs outside adds one.
  outside_rows_ += outside ? 1 : 0;
  return true;
}

// Meant for after the last row, as it prints the count so far. With 7 such rows it adds that the
// first 5 were named; with 5 or fewer it does not. The 5 in the text is a literal and must follow
// named_outside.
void scaled_rows::report_outside() const {
  if (outside_rows_ == 0) return;
  std::fprintf(stderr, "synova: %s: %zu %s inputs outside the training rows' range%s\n", reader_.name().c_str(),
               outside_rows_, outside_rows_ == 1 ? "row has" : "rows have",
               outside_rows_ > named_outside ? " (the first 5 named above)" : "");
}

}  // namespace synova::cli
