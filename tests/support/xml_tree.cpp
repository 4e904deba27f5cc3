// The XML reader: a recursive descent over the document's bytes, with depth bounded so that
// arbitrary input cannot exhaust the stack.
#include "support/xml_tree.hpp"

#include <cstdint>

namespace synova::test {

namespace {

// A cursor, at_, moves over text_. A method that fails records the reason with fail() and returns
// false or nullopt, and its callers pass that up to document(), which hands the message out
// through failed().
class xml_reader {
 public:
  explicit xml_reader(std::string_view text) : text_(text) {}

  std::optional<xml_element> document(std::string& error) {
    // This runs before any parsing, so the methods below can look for ASCII markup byte by byte
    // and copy everything else without decoding it.
    if (!valid_characters()) return failed(error);
    if (starts("<?xml")) {
      const std::size_t end = text_.find("?>", at_);
      if (end == std::string_view::npos) return fail("unterminated XML declaration"), failed(error);
      at_ = end + 2;
    }
    skip_misc();
    std::optional<xml_element> root = element(0);
    if (!root) return failed(error);
    skip_misc();
    // A bad comment makes skip_misc() stop with at_ still in front of it, so after the root this
    // test catches it. The reason that comment() recorded is kept, because fail() does not
    // overwrite.
    if (at_ != text_.size()) return fail("text after the root element"), failed(error);
    return root;
  }

 private:
  // The first failure wins: it lies closest to the cause, and callers may fail again on the way
  // out. The constant false lets a method record and return in one statement.
  bool fail(const std::string& what) {
    if (error_.empty()) error_ = "at byte " + std::to_string(at_) + ": " + what;
    return false;
  }
  std::optional<xml_element> failed(std::string& error) {
    error = error_;
    return std::nullopt;
  }

  // substr shortens at the end of the text, so a prefix that is cut off there compares unequal. It
  // throws if at_ is past the end, so at_ must stay at or below text_.size().
  bool starts(std::string_view s) const { return text_.substr(at_, s.size()) == s; }
  static bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  void skip_space() {
    while (at_ < text_.size() && space(text_[at_])) ++at_;
  }
  // Any byte from 0x80 up counts, so a character outside ASCII is accepted anywhere in a name.
  static bool name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
           c == '-' || c == '.' || static_cast<unsigned char>(c) >= 0x80;
  }

  // UTF-8 of characters XML allows, checked once for the whole document.
  bool valid_characters() {
    for (at_ = 0; at_ < text_.size();) {
      const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text_[at_ + i]); };
      const unsigned char lead = byte(0);
      // Continuation bytes, 0xC0, 0xC1 and leads above 0xF4 get length 0 and are refused. Leaving
      // out 0xC0 and 0xC1 is also what rules out overlong two-byte forms.
      std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                           : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
      if (length == 0 || at_ + length > text_.size()) return fail("not UTF-8");
      // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for two, three or four bytes.
      // For E2 82 AC the code goes 0x2, then 0x82, then 0x20AC.
      std::uint32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
      for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0u) != 0x80u) return fail("not UTF-8");
        code = code << 6 | (byte(i) & 0x3Fu);
      }
      const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
      // The gap between 0xD7FF and 0xE000 keeps surrogates out.
      const bool allowed = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                           (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
      if (overlong || !allowed) return fail("a character XML does not allow");
      at_ += length;
    }
    // The scan used at_ as its own index, so parsing has to start again from the first byte.
    at_ = 0;
    return true;
  }

  // Blanks, comments and processing instructions around the root.
  void skip_misc() {
    for (;;) {
      skip_space();
      if (starts("<!--")) {
        if (!comment()) return;
      } else if (starts("<?")) {
        const std::size_t end = text_.find("?>", at_);
        if (end == std::string_view::npos) return;
        at_ = end + 2;
      } else {
        return;
      }
    }
  }

  bool comment() {
    // XML forbids "--" inside a comment, so the first one after the four-byte opener must already
    // be the start of "-->". "<!-- a -- b -->" is refused.
    const std::size_t end = text_.find("--", at_ + 4);
    if (end == std::string_view::npos || !text_.substr(end).starts_with("-->"))
      return fail("a comment not ended by -->");
    at_ = end + 3;
    return true;
  }

  bool name(std::string& into) {
    const std::size_t start = at_;
    while (at_ < text_.size() && name_char(text_[at_])) ++at_;
    // The empty case is tested first, so text_[start] is not read at the end of the document.
    if (at_ == start || (text_[start] >= '0' && text_[start] <= '9') || text_[start] == '-' || text_[start] == '.')
      return fail("a name expected");
    into = std::string(text_.substr(start, at_ - start));
    return true;
  }

  // An entity or character reference after '&', appended as UTF-8.
  bool reference(std::string& into) {
    const std::size_t end = text_.find(';', at_);
    // at_ is on the '&'. The limit leaves room for eleven characters before the ';', enough for
    // "#x10FFFF", and stops a stray '&' from pairing with a distant ';'.
    if (end == std::string_view::npos || end - at_ > 12) return fail("a bare '&'");
    const std::string_view entity = text_.substr(at_ + 1, end - at_ - 1);
    // The cursor moves on before the entity is judged, so the errors below report the byte after
    // the ';'.
    at_ = end + 1;
    if (entity == "amp") return into += '&', true;
    if (entity == "lt") return into += '<', true;
    if (entity == "gt") return into += '>', true;
    if (entity == "quot") return into += '"', true;
    if (entity == "apos") return into += '\'', true;
    if (entity.size() < 2 || entity[0] != '#') return fail("an unknown entity");
    const bool hex = entity[1] == 'x';
    std::uint32_t code = 0;
    const std::string_view digits = entity.substr(hex ? 2 : 1);
    if (digits.empty()) return fail("a character reference without digits");
    for (const char c : digits) {
      const int d = c >= '0' && c <= '9' ? c - '0' : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                   : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return fail("a character reference with a bad digit");
      code = code * (hex ? 16u : 10u) + static_cast<std::uint32_t>(d);
      // Testing after each digit also keeps the sum from overflowing: the largest value that can
      // arise is 0x10FFFF * 16 + 15, which fits in 32 bits.
      if (code > 0x10FFFF) return fail("a character reference beyond Unicode");
    }
    const bool allowed = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                         (code >= 0xE000 && code <= 0xFFFD) || code >= 0x10000;
    if (!allowed) return fail("a character reference to a character XML does not allow");
    // Encodes the code by size. &#233; is 0xE9, so it takes the two-byte form: 0xC0 | 3 gives 0xC3
    // and 0x80 | 0x29 gives 0xA9.
    if (code < 0x80) {
      into += static_cast<char>(code);
    } else if (code < 0x800) {
      into += static_cast<char>(0xC0 | code >> 6);
      into += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      into += static_cast<char>(0xE0 | code >> 12);
      into += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      into += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      into += static_cast<char>(0xF0 | code >> 18);
      into += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      into += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      into += static_cast<char>(0x80 | (code & 0x3F));
    }
    return true;
  }

  std::optional<xml_element> element(int depth) {
    // The root has depth 0, so 201 nested levels are accepted and the next one fails.
    if (depth > 200) return fail("elements nested too deep"), std::nullopt;
    if (!starts("<")) return fail("an element expected"), std::nullopt;
    ++at_;
    xml_element e;
    if (!name(e.name)) return std::nullopt;
    for (;;) {
      // Remembering the position shows whether a blank was skipped. The tag's end may follow
      // directly, but an attribute may not: a="1"b="2" is refused.
      const std::size_t before = at_;
      skip_space();
      if (starts("/>")) {
        at_ += 2;
        return e;
      }
      if (starts(">")) {
        ++at_;
        break;
      }
      if (at_ == before) return fail("a blank expected before an attribute"), std::nullopt;
      std::string key;
      if (!name(key)) return std::nullopt;
      skip_space();
      if (!starts("=")) return fail("'=' expected after an attribute's name"), std::nullopt;
      ++at_;
      skip_space();
      if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\'')) return fail("a quoted value expected"), std::nullopt;
      const char quote = text_[at_++];
      std::string value;
      while (at_ < text_.size() && text_[at_] != quote) {
        if (text_[at_] == '<') return fail("'<' in an attribute's value"), std::nullopt;
        if (text_[at_] == '&') {
          if (!reference(value)) return std::nullopt;
        } else {
          value += text_[at_++];
        }
      }
      if (at_ >= text_.size()) return fail("an attribute's value not closed"), std::nullopt;
      ++at_;
      // emplace leaves an existing key alone and reports false, which is how a repeated attribute
      // is found.
      if (!e.attributes.emplace(key, value).second) return fail("attribute '" + key + "' given twice"), std::nullopt;
    }
    // Content up to the matching end tag.
    for (;;) {
      if (at_ >= text_.size()) return fail("element '" + e.name + "' not closed"), std::nullopt;
      // The longer openers are tried before the plain "<", which would match them all and take an
      // end tag or a comment for a child element.
      if (starts("</")) {
        at_ += 2;
        std::string end_name;
        if (!name(end_name)) return std::nullopt;
        skip_space();
        if (end_name != e.name || !starts(">")) return fail("'" + e.name + "' closed by '" + end_name + "'"), std::nullopt;
        ++at_;
        return e;
      }
      if (starts("<!--")) {
        if (!comment()) return std::nullopt;
      } else if (starts("<![CDATA[")) {
        const std::size_t end = text_.find("]]>", at_);
        if (end == std::string_view::npos) return fail("CDATA not closed"), std::nullopt;
        // Nine is the length of "<![CDATA[". The content is copied raw, so "&amp;" in it stays
        // five characters.
        e.text += text_.substr(at_ + 9, end - at_ - 9);
        at_ = end + 3;
      } else if (starts("<?")) {
        const std::size_t end = text_.find("?>", at_);
        if (end == std::string_view::npos) return fail("processing instruction not closed"), std::nullopt;
        at_ = end + 2;
      } else if (starts("<")) {
        std::optional<xml_element> child = element(depth + 1);
        if (!child) return std::nullopt;
        e.children.push_back(std::move(*child));
      } else if (text_[at_] == '&') {
        if (!reference(e.text)) return std::nullopt;
      } else {
        if (starts("]]>")) return fail("']]>' in character data"), std::nullopt;
        // Text before and after a child goes into the same string: "a<b/>c" leaves "ac" in the
        // parent, and where the child stood is lost.
        e.text += text_[at_++];
      }
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::string error_;
};

// Adding the element before going into its children is what gives document order.
void collect(const xml_element& e, std::string_view name, std::vector<const xml_element*>& into) {
  if (e.name == name) into.push_back(&e);
  for (const xml_element& child : e.children) collect(child, name, into);
}

}  // namespace

// The pointers lead into this tree, so they hold only while it lives and its children vectors are
// not changed.
std::vector<const xml_element*> xml_element::find_all(std::string_view element_name) const {
  std::vector<const xml_element*> found;
  collect(*this, element_name, found);
  return found;
}

// An absent attribute and an empty one look the same here; look in attributes to tell them apart.
std::string xml_element::attribute(const std::string& key) const {
  const auto it = attributes.find(key);
  return it == attributes.end() ? std::string() : it->second;
}

std::optional<xml_element> parse_xml(std::string_view document, std::string& error) {
  return xml_reader(document).document(error);
}

}  // namespace synova::test
