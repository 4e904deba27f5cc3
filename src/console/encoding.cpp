// Output conversion from UTF-8: unchanged, by the code page 437 table of the program's
// glyphs, or through iconv. iconv's state is reset before each text, so texts are independent.
#include "console/encoding.hpp"

#include <cerrno>

namespace synova {

namespace {

std::string upper_ascii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

encoding_kind kind_of(std::string_view codeset) {
  const std::string name = upper_ascii(codeset);
  if (name == "UTF-8" || name == "UTF8" || name == "ANSI_X3.4-1968" || name == "ASCII" || name == "US-ASCII" ||
      name.empty()) {
    return encoding_kind::utf8;
  }
  if (name == "IBM437" || name == "CP437" || name == "437" || name == "IBM-437") return encoding_kind::cp437;
  return encoding_kind::converted;
}

struct cp437_glyph {
  std::string_view utf8;
  char byte;
};

// Every character the program writes beyond ASCII.
constexpr cp437_glyph cp437_glyphs[] = {
    {"\u00BB", '\xAF'},  // » ends a prompt
    {"\u00DF", '\xE1'},  // ß stands for the learning rate
    {"\u03B5", '\xEE'},  // ε stands for the tolerance
    {"\u250C", '\xDA'},  // ┌
    {"\u2500", '\xC4'},  // ─
    {"\u2510", '\xBF'},  // ┐
    {"\u2502", '\xB3'},  // │
    {"\u2514", '\xC0'},  // └
    {"\u2518", '\xD9'},  // ┘
};

const iconv_t no_converter = reinterpret_cast<iconv_t>(-1);

}  // namespace

output_encoding::output_encoding(std::string_view codeset) : kind_(kind_of(codeset)) {
  if (kind_ != encoding_kind::converted) return;
  const std::string target = std::string(codeset) + "//TRANSLIT";
  converter_ = iconv_open(target.c_str(), "UTF-8");
  // A codeset iconv does not know: the text goes out unchanged, readable on most screens.
  if (converter_ == no_converter) kind_ = encoding_kind::utf8;
}

output_encoding::~output_encoding() {
  if (converter_ != no_converter) iconv_close(converter_);
}

std::string output_encoding::encode(std::string_view utf8_text) {
  switch (kind_) {
    case encoding_kind::utf8:
      return std::string(utf8_text);
    case encoding_kind::cp437:
      return encode_cp437(utf8_text);
    case encoding_kind::converted:
      return encode_iconv(utf8_text);
  }
  return std::string(utf8_text);
}

std::string output_encoding::encode_cp437(std::string_view utf8_text) const {
  std::string out;
  out.reserve(utf8_text.size());
  std::size_t i = 0;
  while (i < utf8_text.size()) {
    const std::string_view rest = utf8_text.substr(i);
    bool mapped = false;
    for (const cp437_glyph& glyph : cp437_glyphs) {
      if (rest.starts_with(glyph.utf8)) {
        out.push_back(glyph.byte);
        i += glyph.utf8.size();
        mapped = true;
        break;
      }
    }
    if (!mapped) out.push_back(utf8_text[i++]);
  }
  return out;
}

std::string output_encoding::encode_iconv(std::string_view utf8_text) {
  iconv(converter_, nullptr, nullptr, nullptr, nullptr);
  std::string out;
  std::string chunk(4 * utf8_text.size() + 16, '\0');
  std::string input(utf8_text);
  char* in = input.data();
  std::size_t in_left = input.size();
  while (in_left > 0) {
    char* to = chunk.data();
    std::size_t to_left = chunk.size();
    const std::size_t result = iconv(converter_, &in, &in_left, &to, &to_left);
    out.append(chunk.data(), chunk.size() - to_left);
    if (result != static_cast<std::size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ (a byte that is no UTF-8) or EINVAL (a character cut short at the end): the
    // byte goes out unchanged and conversion goes on behind it.
    out.push_back(*in);
    ++in;
    --in_left;
    iconv(converter_, nullptr, nullptr, nullptr, nullptr);
  }
  char* to = chunk.data();
  std::size_t to_left = chunk.size();
  iconv(converter_, nullptr, nullptr, &to, &to_left);
  out.append(chunk.data(), chunk.size() - to_left);
  return out;
}

}  // namespace synova
