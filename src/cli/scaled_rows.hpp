// What the commands that take a CSV file in the user's units share: the data file (or standard
// input), the scaling file checked against the network, the columns found by name, and each
// row's inputs scaled as the training rows were, those outside the training range named.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "data/csv_reader.hpp"
#include "data/header_index.hpp"
#include "data/scaling.hpp"
#include "engine/network.hpp"
#include "files/input_file.hpp"

namespace synova::cli {

// A data file the user named, open for reading; "-" is standard input. Throws input_error when
// the file cannot be opened.
class data_source {
 public:
  explicit data_source(const std::string& name);
  int fd() const { return fd_; }
  // The name messages give it: "standard input" for "-".
  const std::string& shown_name() const { return shown_name_; }

 private:
  std::optional<input_file> file_;
  int fd_;
  std::string shown_name_;
};

// The scaling file read, and checked to be for a network of n's inputs and outputs (net_name
// is n's file, for the message). Throws input_error.
scaling scaling_for_network(const std::string& scaling_name, const std::string& net_name, const network& n);

// The header's column of exactly this name (found in `columns`, the reader's header indexed),
// which the network needs as `role` ("an input"); throws input_error when there is none or more
// than one.
std::size_t column_for(const csv_reader& reader, const header_index& columns, const std::string& name,
                       const char* role);

// The rows of a CSV file, their inputs scaled by s. Throws data_error for a bad cell.
class scaled_rows {
 public:
  // Finds the scaling's input columns in the header.
  scaled_rows(csv_reader& reader, const scaling& s);

  // Reads the next row and scales its inputs; false at the end of the file. The first input
  // outside the training range of each of the first few such rows is named on standard error.
  bool next();
  // The row's scaled inputs, one per input of the scaling.
  const float* inputs() const { return scaled_.data(); }

  // After the last row: standard error told how many rows had inputs outside the range.
  void report_outside() const;

 private:
  csv_reader& reader_;
  const scaling& scaling_;
  std::vector<std::size_t> columns_;
  std::vector<float> scaled_;
  std::size_t outside_rows_ = 0;
};

}  // namespace synova::cli
