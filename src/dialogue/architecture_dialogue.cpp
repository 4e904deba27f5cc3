// The dialogues around the architecture/weights file: reading one by name until a network is
// read, and saving under a name typed until the save succeeds or none is given.
#include "dialogue/architecture_dialogue.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "console/console.hpp"
#include "console/fatal.hpp"
#include "files/architecture_file.hpp"
#include "files/input_file.hpp"
#include "files/safe_save.hpp"

namespace synova {

safe_save* outfile = nullptr;

namespace {

// The name is the first blank-delimited word of the line, as "%s" would take it.
std::string first_word(std::string_view line) {
  constexpr std::string_view blanks = " \t\n\v\f\r";
  const std::size_t start = line.find_first_not_of(blanks);
  if (start == std::string_view::npos) return {};
  const std::size_t end = line.find_first_of(blanks, start);
  return std::string(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

}  // namespace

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
    outfile = &file;
    write_network(n, *outfile);
    outfile = nullptr;
    if (file.finish() == save_status::saved) return;
    print("\nProblem writing %s.  Reenter a different name.", name.c_str());
  }
}

void print_matrix(const matrix* Matrix) { write_matrix(Matrix, *outfile); }

void read_architecture() { read_architecture(net); }
void save_weights() { save_weights(net); }

}  // namespace synova
