// The decimal scanner. The syntax is checked here, byte by byte, with no locale; a token of up
// to 19 significant digits and a small exponent is rounded exactly in integer arithmetic, and
// every other token goes to std::from_chars. No floating-point flag raised here is left behind.
#include "front/number_scan.hpp"

#include <bit>
#include <cfenv>
#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

namespace synova {

namespace {

constexpr bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr int digit_value(char c) { return c - '0'; }

const char* skip_white(const char* p, const char* last) {
  while (p != last && is_white(*p)) ++p;
  return p;
}

// Exponents beyond this are saturated: far past both ends of the float range, yet small enough
// that adding the count of digits of any text to it cannot overflow.
constexpr std::int64_t exponent_cap = 1'000'000'000'000;

__extension__ using uint128 = unsigned __int128;

constexpr int max_kept_digits = 19;  // as many decimal digits as always fit in 64 bits

constexpr std::uint64_t power_of_ten[20] = {
    1ULL,
    10ULL,
    100ULL,
    1'000ULL,
    10'000ULL,
    100'000ULL,
    1'000'000ULL,
    10'000'000ULL,
    100'000'000ULL,
    1'000'000'000ULL,
    10'000'000'000ULL,
    100'000'000'000ULL,
    1'000'000'000'000ULL,
    10'000'000'000'000ULL,
    100'000'000'000'000ULL,
    1'000'000'000'000'000ULL,
    10'000'000'000'000'000ULL,
    100'000'000'000'000'000ULL,
    1'000'000'000'000'000'000ULL,
    10'000'000'000'000'000'000ULL,
};

// A real number's text taken apart: value = mantissa * 10^exponent, plus less than one unit of
// the last kept digit when truncated.
struct decimal {
  std::uint64_t mantissa = 0;  // the first 19 significant digits
  int kept = 0;                // how many significant digits the mantissa holds
  bool truncated = false;      // a nonzero digit beyond the kept ones was dropped
  std::int64_t exponent = 0;   // power of ten of the mantissa's last digit
};

void take_digit(decimal& d, char c, bool after_point) {
  if (d.kept == 0 && c == '0') {
    if (after_point) --d.exponent;
  } else if (d.kept < max_kept_digits) {
    d.mantissa = d.mantissa * 10 + static_cast<std::uint64_t>(digit_value(c));
    ++d.kept;
    if (after_point) --d.exponent;
  } else {
    if (c != '0') d.truncated = true;
    if (!after_point) ++d.exponent;
  }
}

float with_sign(float magnitude, bool negative) { return negative ? -magnitude : magnitude; }

// The float nearest to (q + f) * 2^e, ties to even, where 0 <= f < 1 and f > 0 exactly when
// sticky. The caller guarantees q > 0, that sticky is set only when q has more than 24 bits,
// and that the result is a normal float.
float round_to_float(std::uint64_t q, int e, bool sticky) {
  const int width = static_cast<int>(std::bit_width(q));
  std::uint64_t m;
  if (width > 24) {
    const int drop = width - 24;
    const std::uint64_t half = std::uint64_t{1} << (drop - 1);
    const std::uint64_t rest = q & ((std::uint64_t{1} << drop) - 1);
    m = q >> drop;
    e += drop;
    if (rest > half || (rest == half && (sticky || (m & 1) != 0))) {
      ++m;
      if (m == std::uint64_t{1} << 24) {
        m >>= 1;
        ++e;
      }
    }
  } else {
    m = q << (24 - width);
    e -= 24 - width;
  }
  // Now value = m * 2^e with m in [2^23, 2^24): the float's exponent is e + 23.
  const auto biased = static_cast<std::uint32_t>(e + 23 + 127);
  return std::bit_cast<float>((biased << 23) | static_cast<std::uint32_t>(m & 0x7FFFFF));
}

// Exact rounding without floating-point operations, for mantissas that are exact (no digit
// dropped) and powers of ten that fit in 64 bits; such values lie between 1e-19 and 2^64, well
// inside the normal floats. False when the value is outside that case.
bool convert_exactly(const decimal& d, float& magnitude) {
  if (d.truncated || d.exponent < -max_kept_digits || d.exponent > max_kept_digits) return false;
  if (d.exponent >= 0) {
    const std::uint64_t scale = power_of_ten[d.exponent];
    if (d.mantissa > std::numeric_limits<std::uint64_t>::max() / scale) return false;
    magnitude = round_to_float(d.mantissa * scale, 0, false);
    return true;
  }
  // mantissa / 10^k as a quotient q of 63 or 64 bits and a remainder: shifting the mantissa so
  // that its top bit sits one place below the divisor's top bit plus 64 keeps q below 2^64.
  const std::uint64_t divisor = power_of_ten[-d.exponent];
  const int shift = 63 + static_cast<int>(std::bit_width(divisor)) - static_cast<int>(std::bit_width(d.mantissa));
  const uint128 numerator = static_cast<uint128>(d.mantissa) << shift;
  const auto q = static_cast<std::uint64_t>(numerator / divisor);
  const bool sticky = numerator % divisor != 0;
  magnitude = round_to_float(q, -shift, sticky);
  return true;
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

}  // namespace

scanned<float> scan_real(std::string_view text) {
  const char* const first = text.data();
  const char* const last = first + text.size();
  const char* const start = skip_white(first, last);
  const auto skipped = static_cast<std::size_t>(start - first);
  if (start == last) return {scan_status::end, 0.0f, skipped};

  const char* p = start;
  const bool has_sign = *p == '+' || *p == '-';
  const bool negative = *p == '-';
  if (has_sign) ++p;
  const char* const digits_start = p;

  decimal d;
  bool any_digit = false;
  for (; p != last && is_digit(*p); ++p) {
    take_digit(d, *p, false);
    any_digit = true;
  }
  if (p != last && *p == '.') {
    const char* const point = p;
    for (++p; p != last && is_digit(*p); ++p) {
      take_digit(d, *p, true);
      any_digit = true;
    }
    if (!any_digit) p = point;
  }
  if (!any_digit) return {has_sign ? scan_status::sign_only : scan_status::not_a_number, 0.0f, skipped};

  // An exponent counts only with at least one digit; otherwise the 'e' is other text.
  if (p != last && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    bool exponent_negative = false;
    if (q != last && (*q == '+' || *q == '-')) {
      exponent_negative = *q == '-';
      ++q;
    }
    if (q != last && is_digit(*q)) {
      std::int64_t exponent = 0;
      for (; q != last && is_digit(*q); ++q) {
        if (exponent < exponent_cap) exponent = exponent * 10 + digit_value(*q);
      }
      d.exponent += exponent_negative ? -exponent : exponent;
      p = q;
    }
  }
  const auto consumed = static_cast<std::size_t>(p - first);

  if (d.mantissa == 0) return {scan_status::number, with_sign(0.0f, negative), consumed};
  float magnitude;
  if (convert_exactly(d, magnitude)) return {scan_status::number, with_sign(magnitude, negative), consumed};

  float value = 0.0f;
  const std::from_chars_result result = quiet_from_chars(negative ? start : digits_start, p, value);
  if (result.ec == std::errc{}) return {scan_status::number, value, consumed};
  // Out of range is either beyond the largest float (about 3.4e38) or below half the smallest
  // denormal (about 7e-46): the value lies in [10^(magnitude-1), 10^magnitude).
  const std::int64_t decimal_magnitude = d.exponent + d.kept;
  if (decimal_magnitude > 0) return {scan_status::out_of_range, 0.0f, consumed};
  return {scan_status::number, with_sign(0.0f, negative), consumed};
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
  const int value = negative ? -magnitude : magnitude;
  if (value < -32768 || value > 32767) return {scan_status::out_of_range, 0, consumed};
  return {scan_status::number, value, consumed};
}

}  // namespace synova
