// Reading and saving the architecture/weights file, with the dialogues around them.
#include "files/architecture_file.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "engine/transfer.hpp"
#include "files/input_file.hpp"
#include "files/number_format.hpp"
#include "files/number_stream.hpp"
#include "files/safe_save.hpp"
#include "front/console.hpp"
#include "front/out_of_memory.hpp"
#include "front/fatal.hpp"

namespace synova {

namespace {

void append_int(std::string& text, int value) { text += std::to_string(value); }

// The name is the first blank-delimited word of the line, as "%s" would take it.
std::string first_word(std::string_view line) {
  constexpr std::string_view blanks = " \t\n\v\f\r";
  const std::size_t start = line.find_first_not_of(blanks);
  if (start == std::string_view::npos) return {};
  const std::size_t end = line.find_first_of(blanks, start);
  return std::string(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

}  // namespace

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

void install_network(const network_file& file, network& n) {
  n.N = file.N;
  n.nodes_in_layer = file.nodes_in_layer;
  create_architecture(n);
  create_transfers_derivatives(n);
  auto next = file.weights.begin();
  for (matrix* weights : n.W) {
    const auto count = static_cast<std::ptrdiff_t>(weights->Rows) * weights->Cols;
    std::copy(next, next + count, weights->Matrix[0]);
    next += count;
  }
  n.beta = file.beta;
}

void read_architecture(network& n) {
  if (n.N != 0) remove_network(n);
  for (;;) {
    print("\nFile containing architecture/weights \xC2\xBB");
    for (;;) {
      const std::string name = read_name_line();
      const input_file file(name);
      if (!file.is_open()) {
        print("\n%s not found.  Please reenter.", name.c_str());
        continue;
      }
      if (const auto parsed = parse_network_file(file.fd())) {
        stop_on_fault([&] { install_network(*parsed, n); });
        return;
      }
      print("This is not an architectural file.");
      break;
    }
  }
}

void save_weights(const network& n) {
  print("\nFile to save weights (return if no save)\xC2\xBB");
  for (;;) {
    const std::optional<std::string> line = console().read_line();
    if (!line) return;
    const std::string name = first_word(*line);
    if (name.empty()) return;
    safe_save file;
    if (!file.open(name)) {
      print("\nProblem opening %s.  Reenter a different name.", name.c_str());
      continue;
    }
    write_network(n, file);
    if (file.finish() == save_status::saved) return;
    print("\nProblem writing %s.  Reenter a different name.", name.c_str());
  }
}

void write_network(const network& n, safe_save& file) {
  outfile = &file;
  std::string text = "@";
  append_fixed6(text, static_cast<double>(n.beta));
  text += ' ';
  append_int(text, n.N);
  text += '\n';
  for (int width : n.nodes_in_layer) {
    append_int(text, width);
    text += ' ';
  }
  text += '\n';
  outfile->write(text);
  for (const matrix* weights : n.W) print_matrix(weights);
  outfile = nullptr;
}

void print_matrix(const matrix* Matrix) {
  outfile->write("\n");
  std::string row;
  for (int r = 0; r < Matrix->Rows; ++r) {
    row.clear();
    for (int c = 0; c < Matrix->Cols; ++c) {
      append_fixed6_width11(row, static_cast<double>(Matrix->Matrix[r][c]));
      row += ' ';
    }
    row += '\n';
    outfile->write(row);
  }
}

void read_architecture() { read_architecture(net); }
void save_weights() { save_weights(net); }

}  // namespace synova
