// The file number forms. Values below 2^43 in magnitude, every weight and output in practice,
// are converted exactly in integer arithmetic (millionths rounded half to even, as the C
// library rounds); larger ones and non-finite ones go through snprintf in the C locale, with
// any flag it raises dropped. The shortest form is std::to_chars's, whose digits the standard
// fixes exactly (fewest characters, then nearest the value), so it is the same everywhere.
#include "files/number_format.hpp"

#include <locale.h>
#include <algorithm>
#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "engine/fault.hpp"

namespace synova {

namespace {

// The thread runs in the C locale while one of these lives.
class c_numbers_scope {
 public:
  c_numbers_scope() {
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (c_locale != static_cast<locale_t>(nullptr)) previous_ = uselocale(c_locale);
  }
  ~c_numbers_scope() {
    if (previous_ != static_cast<locale_t>(nullptr)) uselocale(previous_);
  }
  c_numbers_scope(const c_numbers_scope&) = delete;
  c_numbers_scope& operator=(const c_numbers_scope&) = delete;

 private:
  locale_t previous_ = static_cast<locale_t>(nullptr);
};

void append_formatted(std::string& out, const char* format, double value) {
  const float_flags_guard keep_flags;
  const c_numbers_scope c_numbers;
  char text[64];
  const int length = std::snprintf(text, sizeof text, format, value);
  if (length < 0) return;
  const auto size = static_cast<std::size_t>(length);
  if (size < sizeof text) {
    out.append(text, size);
    return;
  }
  // Values beyond about 1e56 need more room: written straight into the string.
  const std::size_t old_size = out.size();
  out.resize(old_size + size + 1);
  std::snprintf(out.data() + old_size, size + 1, format, value);
  out.resize(old_size + size);
}

// Writes value with six decimals into text (room for at least 24 characters) and returns the
// length, or 0 when the value is not below 2^43 in magnitude or not finite.
std::size_t format_exactly(double value, char* text) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const auto biased = static_cast<int>((bits >> 52) & 0x7FF);
  if (biased >= 1023 + 43) return 0;
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  // value = mantissa x 2^-shift, with shift >= 10 below 2^43.
  const std::uint64_t mantissa = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
  const int shift = biased == 0 ? 1074 : 1075 - biased;
  std::uint64_t millionths = 0;
  if (shift < 128) {
    __extension__ typedef unsigned __int128 u128;
    const u128 scaled = static_cast<u128>(mantissa) * 1000000u;
    const u128 whole = scaled >> shift;
    const u128 rest = scaled - (whole << shift);
    const u128 half = static_cast<u128>(1) << (shift - 1);
    millionths = static_cast<std::uint64_t>(whole);
    if (rest > half || (rest == half && (millionths & 1) != 0)) ++millionths;
  }
  char digits[24];
  char* p = digits + sizeof digits;
  std::uint64_t integer = millionths / 1000000;
  std::uint64_t decimals = millionths % 1000000;
  for (int d = 0; d < 6; ++d) {
    *--p = static_cast<char>('0' + decimals % 10);
    decimals /= 10;
  }
  *--p = '.';
  do {
    *--p = static_cast<char>('0' + integer % 10);
    integer /= 10;
  } while (integer != 0);
  if ((bits >> 63) != 0) *--p = '-';
  const auto length = static_cast<std::size_t>(digits + sizeof digits - p);
  for (std::size_t i = 0; i < length; ++i) text[i] = p[i];
  return length;
}

void append_padded(std::string& out, const char* text, std::size_t length, std::size_t width) {
  if (length < width) out.append(width - length, ' ');
  out.append(text, length);
}

// Writes the shortest form into text (room for at least 48 characters) and returns the length.
// std::to_chars gives the fewest digits in the exponent form; the plain form is made from the
// same digits, as std::to_chars's own plain form would write a large integer's every digit.
std::size_t format_shortest(float value, char* text) {
  // No reader takes these back; the callers keep them out of files, and the words stand for
  // them where one slips through, rather than digits that are not there.
  if (!std::isfinite(value)) {
    const char* word = std::isnan(value) ? "nan" : value < 0.0f ? "-inf" : "inf";
    std::size_t length = 0;
    for (; word[length] != '\0'; ++length) text[length] = word[length];
    return length;
  }
  char exponent_form[32];
  std::to_chars_result result{};
  {
    const float_flags_guard keep_flags;
    result = std::to_chars(exponent_form, exponent_form + sizeof exponent_form, value, std::chars_format::scientific);
  }
  const auto form_length = static_cast<std::size_t>(result.ptr - exponent_form);
  // "-d.ddde+XX": the sign, the digits without the point, the power of ten of the first digit.
  const char* p = exponent_form;
  const bool negative = *p == '-';
  if (negative) ++p;
  char digits[16];
  std::size_t count = 0;
  for (; *p != 'e'; ++p)
    if (*p != '.') digits[count++] = *p;
  ++p;
  const bool exponent_negative = *p == '-';
  int exponent = 0;
  for (++p; p != result.ptr; ++p) exponent = exponent * 10 + (*p - '0');
  if (exponent_negative) exponent = -exponent;

  const auto digit_count = static_cast<int>(count);
  // The plain form's length: the digits, the zeros before or after them, and a point.
  const std::size_t plain_length =
      (negative ? 1u : 0u) + (exponent < 0 ? static_cast<std::size_t>(1 - exponent) + count
                                           : static_cast<std::size_t>(std::max(exponent + 1, digit_count)) +
                                                 (digit_count > exponent + 1 ? 1u : 0u));
  if (plain_length > form_length) {
    for (std::size_t i = 0; i < form_length; ++i) text[i] = exponent_form[i];
    return form_length;
  }
  char* out = text;
  if (negative) *out++ = '-';
  if (exponent < 0) {
    *out++ = '0';
    *out++ = '.';
    for (int i = -1; i > exponent; --i) *out++ = '0';
    for (std::size_t i = 0; i < count; ++i) *out++ = digits[i];
  } else {
    for (int i = 0; i <= exponent || i < digit_count; ++i) {
      if (i == exponent + 1) *out++ = '.';
      *out++ = i < digit_count ? digits[i] : '0';
    }
  }
  return static_cast<std::size_t>(out - text);
}

}  // namespace

void append_shortest(std::string& out, float value) {
  char text[48];
  out.append(text, format_shortest(value, text));
}

void append_shortest_width11(std::string& out, float value) {
  char text[48];
  append_padded(out, text, format_shortest(value, text), 11);
}

void append_fixed6(std::string& out, double value) {
  char text[24];
  const std::size_t length = format_exactly(value, text);
  if (length == 0) return append_formatted(out, "%f", value);
  out.append(text, length);
}

void append_fixed6_width11(std::string& out, double value) {
  char text[24];
  const std::size_t length = format_exactly(value, text);
  if (length == 0) return append_formatted(out, "%11.6f", value);
  append_padded(out, text, length, 11);
}

}  // namespace synova
