// The network file reader on arbitrary bytes: it must accept and refuse what a plain scan of the
// same text does, read every value as that scan does, and a network it read, written back in the
// file's number forms, must read back the same; written in the exact form, it must read back to
// the bit.
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "files/architecture_file.hpp"
#include "files/number_format.hpp"
#include "files/number_scan.hpp"
#include "files/safe_save.hpp"
#include "fuzz/fuzz_support.hpp"

namespace synova::fuzz {
namespace {

// The same reading done by scanning the whole text at once, with no buffering in between.
std::optional<network_file> scan_whole(std::string_view text) {
  if (text.empty() || text.front() != '@') return std::nullopt;
  std::size_t at = 1;
  auto real = [&](float& value) {
    const scanned<float> r = scan_real(text.substr(at));
    if (r.status != scan_status::number) return false;
    value = r.value;
    at += r.consumed;
    return true;
  };
  auto integer = [&](int& value) {
    const scanned<int> r = scan_int(text.substr(at));
    if (r.status != scan_status::number) return false;
    value = r.value;
    at += r.consumed;
    return true;
  };
  network_file file;
  if (!real(file.beta) || !integer(file.N) || file.N < 2) return std::nullopt;
  for (int i = 0; i < file.N; ++i) {
    int width = 0;
    if (!integer(width) || width < 1) return std::nullopt;
    file.nodes_in_layer.push_back(width);
  }
  const std::int64_t count = weight_count(file.nodes_in_layer);
  for (std::int64_t k = 0; k < count; ++k) {
    float weight = 0.0f;
    if (!real(weight)) return std::nullopt;
    file.weights.push_back(weight);
  }
  return file;
}

bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

bool same_network(const network_file& a, const network_file& b) {
  if (!same_bits(a.beta, b.beta) || a.N != b.N || a.nodes_in_layer != b.nodes_in_layer) return false;
  if (a.weights.size() != b.weights.size()) return false;
  for (std::size_t i = 0; i < a.weights.size(); ++i)
    if (!same_bits(a.weights[i], b.weights[i])) return false;
  return true;
}

// The text the program writes for this network: its own number forms.
std::string written(const network_file& file) {
  std::string text = "@";
  append_fixed6(text, static_cast<double>(file.beta));
  text += ' ' + std::to_string(file.N) + '\n';
  for (const int width : file.nodes_in_layer) text += std::to_string(width) + ' ';
  text += '\n';
  std::size_t next = 0;
  for (std::size_t i = 0; i + 1 < file.nodes_in_layer.size(); ++i) {
    text += '\n';
    for (int r = 0; r < file.nodes_in_layer[i + 1]; ++r) {
      for (int c = 0; c < file.nodes_in_layer[i]; ++c) {
        append_fixed6_width11(text, static_cast<double>(file.weights[next++]));
        text += ' ';
      }
      text += '\n';
    }
  }
  return text;
}

// The program's number forms must be printf's, byte for byte.
void check_forms(float value) {
  std::string ours;
  append_fixed6(ours, static_cast<double>(value));
  std::string wide;
  append_fixed6_width11(wide, static_cast<double>(value));
  char expected[64];
  std::snprintf(expected, sizeof expected, "%f", static_cast<double>(value));
  if (ours != expected) finding("\"%f\" of " + std::string(expected) + " written as " + ours);
  std::snprintf(expected, sizeof expected, "%11.6f", static_cast<double>(value));
  if (wide != expected) finding("\"%11.6f\" of " + std::string(expected) + " written as " + wide);
}

}  // namespace
}  // namespace synova::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace synova;
  using namespace synova::fuzz;
  // An input starting "#" stands for a file whose first numbers straddle the end of the
  // reader's first 64 KiB chunk: "@", blanks up to near that end, then the rest of the input.
  std::string padded;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (size >= 2 && text[0] == '#') {
    padded = "@" + std::string(65536 - 1 - static_cast<unsigned char>(text[1]) % 32, ' ');
    padded += text.substr(2);
    text = padded;
  }
  const memory_file file(text);
  const std::optional<network_file> parsed = parse_network_file(file.fd());
  const std::optional<network_file> expected = scan_whole(text);
  if (parsed.has_value() != expected.has_value())
    finding(parsed ? "accepted a file a plain scan refuses" : "refused a file a plain scan accepts");
  if (!parsed) return 0;
  if (!same_network(*parsed, *expected)) finding("read differently from a plain scan");
  if (!shape_is_valid(parsed->N, parsed->nodes_in_layer)) finding("accepted a shape that is no network");
  if (static_cast<std::int64_t>(parsed->weights.size()) != weight_count(parsed->nodes_in_layer))
    finding("weight count differs from the shape");

  check_forms(parsed->beta);
  for (const float weight : parsed->weights) check_forms(weight);

  // Written back and read again, the text is the same: the forms and the reader agree.
  const std::string once = written(*parsed);
  const memory_file again(once);
  const std::optional<network_file> reread = parse_network_file(again.fd());
  if (!reread) finding("the written network is refused:\n" + once);
  if (written(*reread) != once) finding("the written network reads back differently:\n" + once);

  // Made into a network of its own and given back (the shapes here are small).
  network n;
  install_network(*parsed, n);
  for (std::size_t i = 0, next = 0; i < n.W.size(); ++i) {
    const matrix* w = n.W[i];
    for (int r = 0; r < w->Rows; ++r)
      for (int c = 0; c < w->Cols; ++c)
        if (!same_bits(w->Matrix[r][c], parsed->weights[next++])) finding("installed weight differs");
  }
  // The exact form gives back every bit, the network's bytes being anything the reader took.
  const memory_file exact("");
  {
    safe_save save(save_cleanup::private_only);
    if (!save.open_descriptor(exact.fd())) finding("no descriptor to write the exact form to");
    write_network(n, save, number_form::exact);
    if (save.finish() != save_status::saved) finding("the exact form could not be written");
  }
  ::lseek(exact.fd(), 0, SEEK_SET);
  const std::optional<network_file> exact_read = parse_network_file(exact.fd());
  if (!exact_read || !same_network(*exact_read, *parsed)) finding("the exact form does not read back to the bit");
  remove_network(n);
  return 0;
}
