// The decimal scanner and the number prompts on arbitrary text: every number taken must be the
// C library's correctly rounded value of exactly the text the library would take, and readint
// and readreal must take each line as the scanner reads it, retrying only on text.
#include <bit>
#include <cerrno>
#include <cfenv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/number_input.hpp"
#include "files/number_scan.hpp"
#include "fuzz/fuzz_console.hpp"
#include "fuzz/fuzz_support.hpp"

namespace synova::fuzz {
namespace {

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string show(std::string_view text) { return "\"" + std::string(text.substr(0, 200)) + "\""; }

// The library reads hexadecimal, infinities and NaNs too; there it cannot judge the end.
bool library_reads_more(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && is_white(text[at])) ++at;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  const std::string_view rest = text.substr(at);
  if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) return true;
  return !rest.empty() && (rest[0] == 'i' || rest[0] == 'I' || rest[0] == 'n' || rest[0] == 'N');
}

void check_real(std::string_view text) {
  const int flags_before = std::fetestexcept(FE_ALL_EXCEPT);
  const scanned<float> r = scan_real(text);
  if (std::fetestexcept(FE_ALL_EXCEPT) != flags_before) finding("scan_real raised a flag on " + show(text));
  if (r.consumed > text.size()) finding("scan_real took more than the text");
  const std::string whole(text);
  errno = 0;
  char* end = nullptr;
  std::strtof(whole.c_str(), &end);
  const auto library_took = static_cast<std::size_t>(end - whole.c_str());
  const bool embedded_nul = whole.find('\0') != std::string::npos;
  switch (r.status) {
    case scan_status::number:
    case scan_status::out_of_range: {
      // The library on exactly the text taken reads it all and gives the same bits.
      const std::string taken(text.substr(0, r.consumed));
      char* taken_end = nullptr;
      const float same = std::strtof(taken.c_str(), &taken_end);
      if (taken_end != taken.c_str() + taken.size()) finding("the library reads less of " + show(taken));
      if (r.status == scan_status::number) {
        if (std::bit_cast<std::uint32_t>(same) != std::bit_cast<std::uint32_t>(r.value))
          finding("scan_real of " + show(taken) + " is not the library's value");
      } else if (!std::isinf(same)) {
        finding("scan_real calls " + show(taken) + " beyond the float range");
      }
      if (!embedded_nul && !library_reads_more(text) && library_took != r.consumed)
        finding("scan_real took " + std::to_string(r.consumed) + " characters of " + show(text) + ", the library " +
                std::to_string(library_took));
      break;
    }
    case scan_status::end:
      for (const char c : text)
        if (!is_white(c)) finding("scan_real saw only white space in " + show(text));
      break;
    case scan_status::not_a_number:
    case scan_status::sign_only:
      if (!embedded_nul && !library_reads_more(text) && library_took != 0)
        finding("scan_real refused " + show(text) + ", which the library reads");
      break;
  }
  std::feclearexcept(FE_ALL_EXCEPT);
  if (flags_before != 0) std::feraiseexcept(flags_before);
}

void check_int(std::string_view text) {
  const scanned<int> r = scan_int(text);
  if (r.status != scan_status::number && r.status != scan_status::out_of_range) return;
  const std::string taken(text.substr(0, r.consumed));
  errno = 0;
  char* end = nullptr;
  const long library = std::strtol(taken.c_str(), &end, 10);
  if (end != taken.c_str() + taken.size()) finding("the library reads less of " + show(taken));
  const bool in_range = errno == 0 && library >= -32768 && library <= 32767;
  if (r.status == scan_status::number && (!in_range || library != r.value))
    finding("scan_int of " + show(taken) + " gives " + std::to_string(r.value));
  if (r.status == scan_status::out_of_range && in_range) finding("scan_int calls " + show(taken) + " out of range");
  if (r.consumed < text.size() && text[r.consumed] >= '0' && text[r.consumed] <= '9')
    finding("scan_int stopped before a digit in " + show(text));
}

bool same_value(int a, int b) { return a == b; }
bool same_value(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// What readint or readreal must do with these lines: the value after each call and the retry
// messages printed, from the scanner's verdict on each line.
template <typename T, typename Scan>
void check_prompts(std::string_view input, T start, Scan scan, bool sign_retries, void (*read)(T*)) {
  fuzz_console console{std::string(input)};
  T value = start;
  std::size_t at = 0;
  std::string expected_output;
  while (!console.at_end()) {
    T expected = value;
    // The lines this call takes: up to the first that ends it.
    while (at < input.size()) {
      const std::size_t end = input.find('\n', at);
      std::string line(input.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
      at = end == std::string_view::npos ? input.size() : end + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const auto r = scan(line);
      if (r.status == scan_status::number) {
        expected = r.value;
        break;
      }
      if (r.status == scan_status::end || (r.status == scan_status::sign_only && !sign_retries)) break;
      expected_output += retry_message;
    }
    read(&value);
    if (!same_value(value, expected)) finding("a prompt kept the wrong value");
  }
  if (console.output() != expected_output) finding("a prompt printed " + show(console.output()));
}

}  // namespace
}  // namespace synova::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace synova;
  using namespace synova::fuzz;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_real(text);
  check_int(text);
  // Taken from every position, the way a file's numbers follow one another.
  for (std::size_t at = 0; at < text.size() && at < 64; ++at) check_real(text.substr(at));
  check_prompts<int>(text, 7, scan_int, false, readint);
  check_prompts<float>(text, 0.5f, scan_real, true, readreal);
  return 0;
}
