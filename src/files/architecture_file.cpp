// The architecture/weights file: parsed into a local record, installed whole, written in full.
#include "files/architecture_file.hpp"

#include <algorithm>
#include <string>

#include "engine/memory_shortage.hpp"
#include "engine/transfer.hpp"
#include "files/input_file.hpp"
#include "files/number_format.hpp"
#include "files/number_stream.hpp"
#include "files/safe_save.hpp"

namespace synova {

namespace {

// Turns a network file into a network and back. Loading runs in two stages: the parser fills a
// separate record, and only a complete record is installed, so a refused file leaves the target
// network untouched. Writing emits the marker, rate, layer count and widths as one text, then the
// matrices in the order in which loading takes them back.
void append_int(std::string& text, int value) { text += std::to_string(value); }

void write_rows(const matrix* Matrix, safe_save& file, number_form form) {
  file.write("\n");
  std::string row;
  for (int r = 0; r < Matrix->Rows; ++r) {
    row.clear();
    for (int c = 0; c < Matrix->Cols; ++c) {
      const float weight = Matrix->Matrix[r][c];
      if (form == number_form::exact)
        append_shortest_width11(row, weight);
      else
        append_fixed6_width11(row, static_cast<double>(weight));
      // The blank keeps neighbours apart even when a number fills or exceeds its 11 columns;
      // without it two weights could read back as one.
      row += ' ';
    }
    row += '\n';
    file.write(row);
  }
}

}  // namespace

// Adjacent layers are fully connected: widths 3, 4, 2 give 3 * 4 + 4 * 2 = 20. Writing the bound
// as i + 1 keeps an empty list from wrapping the unsigned size, and the products are formed in 64
// bits.
std::int64_t weight_count(const std::vector<int>& nodes_in_layer) {
  std::int64_t count = 0;
  for (std::size_t i = 0; i + 1 < nodes_in_layer.size(); ++i)
    count += std::int64_t{nodes_in_layer[i]} * std::int64_t{nodes_in_layer[i + 1]};
  return count;
}

std::optional<network_file> parse_network_file(int fd) {
  number_stream in(fd);
  char marker = '\0';
  if (!in.read_first_char(marker) || marker != '@') return std::nullopt;
  network_file file;
  if (!in.read_real(file.beta) || !in.read_int(file.N) || file.N < 2) return std::nullopt;
  for (int i = 0; i < file.N; ++i) {
    int width = 0;
    if (!in.read_int(width) || width < 1) return std::nullopt;
    file.nodes_in_layer.push_back(width);
  }
  // The weights vector grows only with numbers actually read, so a file declaring huge
  // layers costs no more memory than its own size.
  const std::int64_t count = weight_count(file.nodes_in_layer);
  const bool whole = holding("the weights of this network file", [&in, &file, count] {
    for (std::int64_t k = 0; k < count; ++k) {
      float weight = 0.0f;
      if (!in.read_real(weight)) return false;
      file.weights.push_back(weight);
    }
    return true;
  });
  if (!whole) return std::nullopt;
  return file;
}

// The sizes go in first because create_architecture receives nothing but n. The copy has no bounds
// check of its own: it relies on the record holding exactly as many weights as the matrices have
// cells, and on each matrix storing its rows in one contiguous block from Matrix[0].
void install_network(const network_file& file, network& n) {
  n.N = file.N;
  n.nodes_in_layer = file.nodes_in_layer;
  create_architecture(n);
  create_transfers_derivatives(n);
  auto next = file.weights.begin();
  for (matrix* weights : n.W) {
    const auto count = static_cast<std::ptrdiff_t>(weights->Rows) * weights->Cols;
    std::copy(next, next + count, weights->Matrix[0]);
    // With widths 3, 4, 2 the first matrix takes weights 0 to 11 and the second 12 to 19.
    next += count;
  }
  n.beta = file.beta;
}

std::optional<std::string> load_network_file(const std::string& path, network& n) {
  const input_file file(path);
  if (!file.is_open()) return path + ": cannot open the network file: " + open_failure(path);
  const auto parsed = parse_network_file(file.fd());
  if (!parsed) return path + ": This is not an architectural file.";
  install_network(*parsed, n);
  return std::nullopt;
}

void write_network(const network& n, safe_save& file, number_form form) {
  std::string text = "@";
  if (form == number_form::exact)
    append_shortest(text, n.beta);
  else
    append_fixed6(text, static_cast<double>(n.beta));
  text += ' ';
  append_int(text, n.N);
  text += '\n';
  for (int width : n.nodes_in_layer) {
    append_int(text, width);
    text += ' ';
  }
  // A rate of 0.5 with widths 2 and 1 gives "@0.500000 2", then "2 1 " on the next line.
  text += '\n';
  file.write(text);
  for (const matrix* weights : n.W) write_rows(weights, file, form);
}

void write_matrix(const matrix* Matrix, safe_save& file) { write_rows(Matrix, file, number_form::six_decimals); }

}  // namespace synova
