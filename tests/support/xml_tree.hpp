// A strict reader of XML documents as the tests need them: well-formedness checked (one root,
// matching tags, quoted attributes, known entities, valid UTF-8 of allowed characters), and
// the elements handed back as a tree. No DTD, no namespaces resolved.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace synova::test {

struct xml_element {
  std::string name;
  std::map<std::string, std::string> attributes;  // values with their entities replaced
  std::string text;                               // the character data directly inside, joined
  std::vector<xml_element> children;

  // Every element below this one (itself included) with this name, in document order.
  std::vector<const xml_element*> find_all(std::string_view element_name) const;
  // The attribute's value, or "" when it has none.
  std::string attribute(const std::string& key) const;
};

// The document's root element, or nullopt with `error` saying where and what is wrong.
std::optional<xml_element> parse_xml(std::string_view document, std::string& error);

}  // namespace synova::test
