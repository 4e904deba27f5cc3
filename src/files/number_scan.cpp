// The decimal scanner. The syntax is checked here, byte by byte, with no locale. A number of up
// to 19 digits and a moderate exponent is rounded exactly in integer arithmetic; any other goes
// to std::from_chars. No floating-point flag raised here is left behind.
#include "files/number_scan.hpp"

#include <array>
#include <bit>
#include <cfenv>
#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>
#include <utility>

namespace synova {

namespace {

constexpr bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
constexpr bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }
constexpr int digit_value(char c) { return c - '0'; }

const char* skip_white(const char* p, const char* last) {
  while (p != last && is_white(*p)) ++p;
  return p;
}

// Exponents beyond this are saturated: far past both ends of the float range, yet small enough
// that adding the count of digits of any text to it cannot overflow.
constexpr std::int64_t exponent_cap = 1'000'000'000'000;

// Without a branch, as the signs of a file's numbers come as they will.
float with_sign(float magnitude, bool negative) {
  return std::bit_cast<float>(std::bit_cast<std::uint32_t>(magnitude) | (std::uint32_t{negative} << 31));
}

constexpr std::uint64_t power_of_five(int k) {
  std::uint64_t power = 1;
  for (int i = 0; i < k; ++i) power *= 5;
  return power;
}

// The float nearest to (q + f) * 2^e, ties to even, where 0 <= f < 1 and f > 0 exactly when
// sticky. The caller guarantees q > 0, that sticky is set only when q has more than 24 bits,
// and that the result is a normal float.
[[gnu::always_inline]] inline float round_to_float(std::uint64_t q, int e, bool sticky) {
  const int width = static_cast<int>(std::bit_width(q));
  std::uint64_t m;
  if (width > 24) {
    const int drop = width - 24;
    const std::uint64_t half = std::uint64_t{1} << (drop - 1);
    const std::uint64_t rest = q & ((std::uint64_t{1} << drop) - 1);
    m = q >> drop;
    e += drop;
    // Without a branch: which way a number rounds is as good as random.
    m += static_cast<std::uint64_t>((rest > half) | ((rest == half) & (sticky | ((m & 1) != 0))));
  } else {
    m = q << (24 - width);
    e -= 24 - width;
  }
  // Now value = m * 2^e with m in [2^23, 2^24], the float's exponent e + 23. Adding m whole to the
  // exponent field less one puts its leading bit there, and a rounding up to 2^24 carries into it.
  const auto biased = static_cast<std::uint32_t>(e + 23 + 127);
  return std::bit_cast<float>(((biased - 1) << 23) + static_cast<std::uint32_t>(m));
}

struct quotient {
  std::uint64_t value;
  bool inexact;  // the division left a remainder
};

// A division by a constant compiles to a multiplication, several times faster than a divide
// instruction: one case per power of five.
template <int k>
quotient divide_by_five_to_the(std::uint64_t n) {
  constexpr std::uint64_t divisor = power_of_five(k);
  // The remainder from the quotient, so that no divide instruction forms both.
  const std::uint64_t q = n / divisor;
  return {q, n - q * divisor != 0};
}

template <int... k>
quotient divide_by_power_of_five(int exponent, std::uint64_t n, std::integer_sequence<int, k...>) {
  static constexpr quotient (*by_exponent[])(std::uint64_t) = {&divide_by_five_to_the<k>...};
  return by_exponent[exponent](n);
}

constexpr int max_divisor_exponent = 16;  // 2^63 / 5^16 still has more than 24 bits

// mantissa * 10^exponent rounded in integer arithmetic, which raises no floating-point flag,
// for the common case: a product that fits in 64 bits, or a quotient by 5^k (k <= 16) that keeps
// more than 24 bits. Such values lie between 1e-16 and 2^91, inside the normal floats. False
// outside that case.
[[gnu::always_inline]] inline bool convert_exactly(std::uint64_t mantissa, std::int64_t exponent, float& magnitude) {
  constexpr int max_exponent = 27;  // 5^27 is the largest power of five below 2^64
  if (mantissa == 0) {
    magnitude = 0.0f;
    return true;
  }
  if (exponent >= 0) {
    // m * 10^e = (m * 5^e) * 2^e.
    if (exponent > max_exponent) return false;
    const int e = static_cast<int>(exponent);
    const std::uint64_t five = power_of_five(e);
    if (mantissa > std::numeric_limits<std::uint64_t>::max() / five) return false;
    magnitude = round_to_float(mantissa * five, e, false);
    return true;
  }
  if (exponent < -max_divisor_exponent) return false;
  // m / 10^k = (m * 2^s / 5^k) * 2^(-s-k), with m * 2^s filling 64 bits so that the quotient
  // keeps at least 24 bits and the remainder tells whether anything was cut off.
  const int k = static_cast<int>(-exponent);
  const int shift = 64 - static_cast<int>(std::bit_width(mantissa));
  const std::uint64_t numerator = mantissa << shift;
  const quotient divided =
      divide_by_power_of_five(k, numerator, std::make_integer_sequence<int, max_divisor_exponent + 1>{});
  magnitude = round_to_float(divided.value, -shift - k, divided.inexact);
  return true;
}

// For a number (its text from the first digit or point) that std::from_chars found out of range:
// whether it is beyond the largest float (about 3.4e38) rather than below half the smallest
// denormal (about 7e-46). The power of ten of its leading digit tells them apart.
bool beyond_float_range(const char* p, const char* last) {
  std::int64_t magnitude = 0;  // the value lies in [10^(magnitude-1), 10^magnitude)
  bool significant = false;
  for (; p != last && is_digit(*p); ++p) {
    significant = significant || *p != '0';
    if (significant) ++magnitude;
  }
  if (p != last && *p == '.') {
    for (++p; p != last && is_digit(*p) && !significant; ++p) {
      significant = *p != '0';
      if (!significant) --magnitude;
    }
  }
  while (p != last && is_digit(*p)) ++p;
  if (p != last && (*p == 'e' || *p == 'E')) {
    ++p;
    const bool negative = p != last && *p == '-';
    if (p != last && (*p == '+' || *p == '-')) ++p;
    std::int64_t exponent = 0;
    for (; p != last && is_digit(*p); ++p) {
      if (exponent < exponent_cap) exponent = exponent * 10 + digit_value(*p);
    }
    magnitude += negative ? -exponent : exponent;
  }
  return magnitude > 0;
}

// std::from_chars may leave FE_INEXACT (or others) raised; only flags it raised are cleared,
// so the caller's own flags stay as they were.
std::from_chars_result quiet_from_chars(const char* first, const char* last, float& value) {
  const int before = std::fetestexcept(FE_ALL_EXCEPT);
  const std::from_chars_result result = std::from_chars(first, last, value, std::chars_format::general);
  const int raised = std::fetestexcept(FE_ALL_EXCEPT) & ~before;
  if (raised != 0) std::feclearexcept(raised);
  return result;
}

// mantissa x 10 + digit for each digit from p on (wrapping); returns the first byte that is
// no digit, or last. A terminated text needs no check against its end.
template <bool terminated>
[[gnu::always_inline]] inline const char* read_digits(const char* p, const char* last, std::uint64_t& mantissa) {
  for (; terminated || p != last; ++p) {
    const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
    if (digit > 9) break;
    mantissa = mantissa * 10 + digit;
  }
  return p;
}

// The scan of a real from first to last. When the text is terminated (its last byte can be no
// part of a number), a number's bytes never reach its end, so none of the bytes after the
// first one is checked against it.
template <bool terminated>
scanned<float> scan_real_in(const char* const first, const char* const last) {
  constexpr std::size_t max_exact_digits = 19;  // as many decimal digits as always fit in 64 bits
  const auto more = [last](const char* at) { return terminated || at != last; };

  const char* const start = skip_white(first, last);
  const auto skipped = static_cast<std::size_t>(start - first);
  if (start == last) return {scan_status::end, 0.0f, skipped};

  const char* p = start;
  const bool has_sign = *p == '+' || *p == '-';
  const bool negative = *p == '-';
  p += has_sign ? 1 : 0;
  const char* const digits_start = p;

  // The mantissa wraps beyond 19 digits; it is used only when there are no more.
  std::uint64_t mantissa = 0;
  p = read_digits<terminated>(p, last, mantissa);
  std::size_t digits = static_cast<std::size_t>(p - digits_start);
  std::size_t fraction_digits = 0;
  if (more(p) && *p == '.') {
    const char* const fraction_start = p + 1;
    p = read_digits<terminated>(fraction_start, last, mantissa);
    fraction_digits = static_cast<std::size_t>(p - fraction_start);
    digits += fraction_digits;
  }
  if (digits == 0) return {has_sign ? scan_status::sign_only : scan_status::not_a_number, 0.0f, skipped};

  // An exponent counts only with at least one digit; otherwise the 'e' is other text.
  std::int64_t exponent = 0;
  if (more(p) && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    bool exponent_negative = false;
    if (more(q) && (*q == '+' || *q == '-')) {
      exponent_negative = *q == '-';
      ++q;
    }
    if (more(q) && is_digit(*q)) {
      for (; more(q) && is_digit(*q); ++q) {
        if (exponent < exponent_cap) exponent = exponent * 10 + digit_value(*q);
      }
      if (exponent_negative) exponent = -exponent;
      p = q;
    }
  }
  const auto consumed = static_cast<std::size_t>(p - first);
  if (static_cast<std::size_t>(p - start) > longest_number_text) return {scan_status::not_a_number, 0.0f, skipped};

  float magnitude = 0.0f;
  if (digits <= max_exact_digits &&
      convert_exactly(mantissa, exponent - static_cast<std::int64_t>(fraction_digits), magnitude)) {
    return {scan_status::number, with_sign(magnitude, negative), consumed};
  }
  float value = 0.0f;
  const std::from_chars_result result = quiet_from_chars(negative ? start : digits_start, p, value);
  if (result.ec == std::errc{}) return {scan_status::number, value, consumed};
  if (result.ec != std::errc::result_out_of_range) return {scan_status::not_a_number, 0.0f, skipped};
  if (beyond_float_range(digits_start, p)) return {scan_status::out_of_range, 0.0f, consumed};
  return {scan_status::number, with_sign(0.0f, negative), consumed};
}

}  // namespace

scanned<float> scan_real(std::string_view text) {
  const char* const first = text.data();
  const char* const last = first + text.size();
  if (!text.empty() && !in_number_text(text.back())) return scan_real_in<true>(first, last);
  return scan_real_in<false>(first, last);
}

scanned<int> scan_int(std::string_view text) {
  constexpr int range_cap = 100'000;  // beyond every 16-bit value; keeps the sum from overflowing

  const char* const first = text.data();
  const char* const last = first + text.size();
  const char* p = skip_white(first, last);
  const auto skipped = static_cast<std::size_t>(p - first);
  if (p == last) return {scan_status::end, 0, skipped};

  const bool has_sign = *p == '+' || *p == '-';
  const bool negative = *p == '-';
  if (has_sign) ++p;
  if (p == last || !is_digit(*p)) return {has_sign ? scan_status::sign_only : scan_status::not_a_number, 0, skipped};

  int magnitude = 0;
  for (; p != last && is_digit(*p); ++p) {
    if (magnitude < range_cap) magnitude = magnitude * 10 + digit_value(*p);
  }
  const auto consumed = static_cast<std::size_t>(p - first);
  if (consumed - skipped > longest_number_text) return {scan_status::not_a_number, 0, skipped};
  const int value = negative ? -magnitude : magnitude;
  if (value < -32768 || value > 32767) return {scan_status::out_of_range, 0, consumed};
  return {scan_status::number, value, consumed};
}

}  // namespace synova
