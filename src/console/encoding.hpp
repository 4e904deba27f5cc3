// The program writes its text in UTF-8; the screen gets it in the encoding of the user's
// locale. The way of converting is chosen once, from the locale's codeset name.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

namespace synova {

enum class encoding_kind {
  utf8,       // UTF-8, or plain ASCII: the text goes out as it is
  cp437,      // the PC code page: the program's own glyphs become single bytes
  converted,  // any other codeset, through iconv with transliteration
};

class output_encoding {
 public:
  // codeset: a name as nl_langinfo(CODESET) gives it ("UTF-8", "ANSI_X3.4-1968", "IBM437"...).
  explicit output_encoding(std::string_view codeset);
  ~output_encoding();
  output_encoding(const output_encoding&) = delete;
  output_encoding& operator=(const output_encoding&) = delete;

  encoding_kind kind() const { return kind_; }

  // The text in the output encoding. Bytes that cannot be converted go out unchanged.
  std::string encode(std::string_view utf8_text);

 private:
  std::string encode_cp437(std::string_view utf8_text) const;
  std::string encode_iconv(std::string_view utf8_text);

  encoding_kind kind_ = encoding_kind::utf8;
  iconv_t converter_ = reinterpret_cast<iconv_t>(-1);
};

}  // namespace synova
