// Small pieces of SVG markup shared by the pictures: attributes with coordinates written as
// svg_number writes them, the element's opening, and labels.
#pragma once

#include <string>

#include "plot/svg_text.hpp"

namespace synova {

// ` name="12.5"`.
inline std::string attribute(const char* name, double value) {
  return std::string(" ") + name + "=\"" + svg_number(value) + "\"";
}

// The opening of an <svg> element of this size on a white ground, with its title.
inline std::string svg_open(double width, double height, const std::string& title) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\"" + attribute("width", width) +
         attribute("height", height) + " viewBox=\"0 0 " + svg_number(width) + " " + svg_number(height) +
         "\">\n<title>" + xml_text(title) + "</title>\n<rect x=\"0\" y=\"0\"" + attribute("width", width) +
         attribute("height", height) + " fill=\"#ffffff\"/>\n";
}

// A label; anchor is "start", "middle" or "end".
inline std::string label(double x, double y, const char* anchor, const std::string& content) {
  return "<text" + attribute("x", x) + attribute("y", y) + " text-anchor=\"" + anchor + "\">" + xml_text(content) +
         "</text>\n";
}

}  // namespace synova
