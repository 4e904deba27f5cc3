// The file number forms through snprintf, run in the C locale so that the decimal point is
// always '.'; the C library's conversion is exact, and flags it may raise are not kept.
#include "files/number_format.hpp"

#include <clocale>
#include <cstdio>
#include <locale.h>

#include "front/fatal.hpp"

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

}  // namespace

void append_fixed6(std::string& out, double value) { append_formatted(out, "%f", value); }

void append_fixed6_width11(std::string& out, double value) { append_formatted(out, "%11.6f", value); }

}  // namespace synova
