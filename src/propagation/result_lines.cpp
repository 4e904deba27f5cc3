// A float is m x 2^e with m below 2^24; below 2^43 in magnitude its millionths, m x 10^6 x 2^e
// rounded half to even as the C library rounds, fit in 64 bits and are found in integer
// arithmetic, and their digits come two at a time from a table. Larger and non-finite values
// take the general "%f".
#include "propagation/result_lines.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "files/number_format.hpp"

namespace synova {

namespace {

// Ten blanks stand between the last input and the first output: the one after the input and these.
constexpr std::string_view separator = "         ";

// The longest text of a value below 2^43: a sign, 13 digits, the point and 6 decimals.
constexpr std::size_t longest_fast = 21;

struct digit_pairs {
  char text[200];
  constexpr digit_pairs() : text{} {
    for (int i = 0; i < 100; ++i) {
      text[2 * i] = static_cast<char>('0' + i / 10);
      text[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
constexpr digit_pairs pairs;

inline char* put_pair(char* p, std::uint64_t two_digits) {
  std::memcpy(p, pairs.text + 2 * two_digits, 2);
  return p + 2;
}

// "%f" of v followed by a blank at p, when |v| < 2^43; returns the end, or null for the others.
inline char* put_fixed6(char* p, float v) {
  const auto bits = std::bit_cast<std::uint32_t>(v);
  const auto biased = static_cast<int>((bits >> 23) & 0xFF);
  if (biased >= 127 + 43) return nullptr;
  const std::uint32_t fraction = bits & 0x7FFFFF;
  const std::uint64_t m = biased == 0 ? fraction : fraction | 0x800000u;
  // v = m x 2^-shift.
  const int shift = biased == 0 ? 149 : 150 - biased;
  std::uint64_t millionths = 0;
  const std::uint64_t scaled = m * 1000000u;  // below 2^44
  if (shift <= 0) {
    millionths = scaled << -shift;
  } else if (shift < 45) {
    // Below 2^-45 the value is under half a millionth, and 10^6 x m is no power of two: 0.
    millionths = scaled >> shift;
    const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    millionths += static_cast<std::uint64_t>((rest > half) | ((rest == half) & ((millionths & 1) != 0)));
  }
  *p = '-';
  p += bits >> 31;
  std::uint64_t whole = millionths / 1000000;
  const std::uint64_t decimals = millionths - whole * 1000000;
  if (whole < 10) {
    // The most of them: inputs and outputs scaled to [0, 1].
    *p++ = static_cast<char>('0' + whole);
  } else {
    // The whole part's digits, the last two first.
    char digits[16];
    char* d = digits + sizeof digits;
    while (whole >= 10) {
      d -= 2;
      put_pair(d, whole % 100);
      whole /= 100;
    }
    if (whole != 0) *--d = static_cast<char>('0' + whole);
    const auto length = static_cast<std::size_t>(digits + sizeof digits - d);
    std::memcpy(p, d, length);
    p += length;
  }
  *p++ = '.';
  p = put_pair(p, decimals / 10000);
  p = put_pair(p, decimals / 100 % 100);
  p = put_pair(p, decimals % 100);
  *p++ = ' ';
  return p;
}

// Appends the numbers, each followed by a blank.
void append_numbers(std::string& out, const float* values, std::size_t count) {
  const std::size_t start = out.size();
  out.resize(start + count * (longest_fast + 1));
  char* p = out.data() + start;
  for (std::size_t i = 0; i < count; ++i) {
    char* const end = put_fixed6(p, values[i]);
    if (end != nullptr) {
      p = end;
      continue;
    }
    // A value beyond 2^43: the general form, and room made again for the ones after it.
    out.resize(static_cast<std::size_t>(p - out.data()));
    append_fixed6(out, static_cast<double>(values[i]));
    out += ' ';
    const std::size_t at = out.size();
    out.resize(at + (count - i - 1) * (longest_fast + 1));
    p = out.data() + at;
  }
  out.resize(static_cast<std::size_t>(p - out.data()));
}

}  // namespace

void append_result_line(std::string& out, bool line_end, const float* inputs, std::size_t input_count,
                        const float* outputs, std::size_t output_count) {
  if (line_end) out += '\n';
  append_numbers(out, inputs, input_count);
  out += separator;
  append_numbers(out, outputs, output_count);
}

void append_inputs(std::string& out, bool line_end, const float* inputs, std::size_t input_count) {
  if (line_end) out += '\n';
  append_numbers(out, inputs, input_count);
}

}  // namespace synova
