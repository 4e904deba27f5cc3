// The replay page: the frames as a JSON data block, read by a short script that puts a frame's
// three pictures in place. The script builds the error curve from its pieces as curve_frame
// does; the other pictures are inserted as they are. A content security policy forbids every
// request, and the page counts any attempt (data-violations) and marks each frame it has shown
// (data-frame), so that a browser's dump of it tells what it did.
#include "pictures/replay_page.hpp"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "plot/svg_text.hpp"

namespace synova {

namespace {

// A JSON string that cannot end the <script> element it stands in: "</" and "<!--" never appear.
std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '<':
        out += text.substr(i).starts_with("</") || text.substr(i).starts_with("<!") ? "\\u003c" : "<";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// The width and height attributes of an <svg> element's opening.
std::pair<int, int> size_of(const std::string& svg) {
  // The first match counts, and the space in front of the name keeps "stroke-width" from matching.
  // atoi stops at the closing quote or a decimal point; a missing attribute reads as 0.
  const auto read = [&](const char* name) {
    const std::size_t at = svg.find(name);
    return at == std::string::npos ? 0 : std::atoi(svg.c_str() + at + std::string_view(name).size());
  };
  return {read(" width=\""), read(" height=\"")};
}

// Copied into the page as it stands, so it must not contain a closing script tag. show(index)
// fills the places and moves the slider, whose value is the one record of the current frame; play
// steps it every 60 ms and starts again from 0 when it stands on the last frame. curveFrame must
// be changed together with curve_frame. An address ending in "#frame=12&play" opens at frame 12,
// or the last if there are fewer, and starts playing.
const char* const script = R"(
(function () {
  "use strict";
  var data = JSON.parse(document.getElementById("replay-data").textContent);
  var frames = data.frames, curve = data.curve;
  var slider = document.getElementById("slider"), label = document.getElementById("label");
  var button = document.getElementById("play"), timer = null, violations = 0;
  document.addEventListener("securitypolicyviolation", function () {
    violations += 1;
    document.body.setAttribute("data-violations", String(violations));
  });
  function curveFrame(shown) {
    var dot = "-10\" cy=\"-10";
    if (shown > 0) {
      var last = curve.points[shown - 1], comma = last.indexOf(",");
      dot = last.slice(0, comma) + "\" cy=\"" + last.slice(comma + 1);
    }
    return curve.head + curve.points.slice(0, shown).join(" ") + curve.middle + dot + curve.tail;
  }
  function show(index) {
    var f = frames[index];
    document.getElementById("curve").innerHTML = curveFrame(f.points);
    document.getElementById("diagram").innerHTML = f.diagram;
    if (f.regions !== "") document.getElementById("regions").innerHTML = f.regions;
    slider.value = String(index);
    label.textContent = f.pass === 0 ? "before training" :
        "pass " + f.pass + " of " + frames[frames.length - 1].pass + ", largest error " + f.error;
    document.body.setAttribute("data-frame", String(index));
  }
  function pause() {
    if (timer !== null) clearInterval(timer);
    timer = null;
    button.textContent = "Play";
  }
  function play() {
    if (Number(slider.value) === frames.length - 1) show(0);
    button.textContent = "Pause";
    timer = setInterval(function () {
      var next = Number(slider.value) + 1;
      if (next >= frames.length) { pause(); return; }
      show(next);
    }, 60);
  }
  button.addEventListener("click", function () { if (timer === null) play(); else pause(); });
  slider.addEventListener("input", function () { pause(); show(Number(slider.value)); });
  var asked = /^#frame=(\d+)(&play)?$/.exec(window.location.hash);
  show(asked ? Math.min(Number(asked[1]), frames.length - 1) : 0);
  if (asked && asked[2]) play();
})();
)";

}  // namespace

// frames must not be empty, as the first is read for its sizes and the slider's end is the count
// less one. The places are sized from that first frame, so the later pictures should have the same
// size.
std::string replay_page(const std::string& title, const curve_pieces& curve, const std::vector<replay_frame>& frames) {
  const auto [curve_width, curve_height] = size_of(curve.head);
  const auto [diagram_width, diagram_height] = size_of(frames.front().diagram);
  // The first frame decides whether the page has a place for regions. If its text is empty, all
  // later ones must be too, since the script would look for an element that does not exist.
  const bool regions = !frames.front().regions.empty();
  const auto [regions_width, regions_height] = regions ? size_of(frames.front().regions) : std::pair<int, int>{0, 0};
  constexpr int margin = 8;
  constexpr int top = 56;
  // The diagram stands right of the curve and the regions below it: a curve of 520 x 300 puts the
  // diagram at x 8 + 520 + 16 = 544 and the regions at y 56 + 300 + 16 = 372.
  const int diagram_left = margin + curve_width + 16;
  const int regions_top = top + curve_height + 16;
  const int page_width = std::max(diagram_left + diagram_width, margin + regions_width) + margin;
  const int page_height =
      std::max(top + diagram_height, regions ? regions_top + regions_height : top + curve_height) + margin;
  // Absolute places of fixed size keep the layout still while the script replaces their contents.
  const auto place = [](const char* id, int left, int y, int width, int height) {
    return std::string("<div id=\"") + id + "\" style=\"position:absolute;left:" + std::to_string(left) +
           "px;top:" + std::to_string(y) + "px;width:" + std::to_string(width) + "px;height:" + std::to_string(height) +
           "px\"></div>\n";
  };

  // The body is given its size outright, because absolutely placed children add nothing to their
  // parent's own width and height.
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src 'unsafe-inline'; "
      "style-src 'unsafe-inline'\">\n<title>" +
      xml_text("Training replay: " + title) +
      "</title>\n<style>\n"
      "body { margin: 0; background: #ffffff; color: #000000; font: 14px sans-serif; }\n"
      "#controls { position: absolute; left: 8px; top: 8px; height: 40px; display: flex; align-items: center; gap: "
      "12px; }\n"
      "#slider { width: 360px; }\n"
      "#controls button { font: 14px sans-serif; width: 72px; }\n"
      "</style>\n</head>\n<body style=\"width:" +
      std::to_string(page_width) + "px;height:" + std::to_string(page_height) +
      "px\">\n<div id=\"controls\"><button id=\"play\" type=\"button\">Play</button>"
      "<input id=\"slider\" type=\"range\" min=\"0\" max=\"" +
      std::to_string(frames.size() - 1) +
      "\" step=\"1\" value=\"0\" aria-label=\"frame\"><span id=\"label\"></span><span>" + xml_text(title) +
      "</span></div>\n";
  // The places start empty and must come before the script, which fills them as soon as it runs.
  out += place("curve", margin, top, curve_width, curve_height);
  out += place("diagram", diagram_left, top, diagram_width, diagram_height);
  if (regions) out += place("regions", margin, regions_top, regions_width, regions_height);

  // With the type application/json the browser keeps the block as plain text and does not execute
  // it; the script finds it by its id.
  out += "<script type=\"application/json\" id=\"replay-data\">\n{\"curve\": {\"head\": " + json_string(curve.head) +
         ",\n\"points\": [";
  // Points are quoted without escaping, which relies on their being the plain "x,y" number text
  // that curve_pieces_of makes.
  for (std::size_t i = 0; i < curve.points.size(); ++i) out += (i == 0 ? "\"" : ", \"") + curve.points[i] + "\"";
  out +=
      "],\n\"middle\": " + json_string(curve.middle) + ", \"tail\": " + json_string(curve.tail) + "},\n\"frames\": [";
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const replay_frame& f = frames[i];
    out += i == 0 ? "\n" : ",\n";
    // curve_points is how many points the script shows for this frame, so it must not exceed the
    // curve's count. An empty regions text in a later frame leaves the previous regions picture
    // standing.
    out += "{\"pass\": " + std::to_string(f.pass) + ", \"error\": " + json_string(f.max_error) +
           ", \"points\": " + std::to_string(f.curve_points) + ",\n \"diagram\": " + json_string(f.diagram) +
           ",\n \"regions\": " + json_string(f.regions) + "}";
  }
  // The script follows the data block because it parses the data at once, without waiting for the
  // page to load.
  out += "]}\n</script>\n<script>";
  out += script;
  out += "</script>\n</body>\n</html>\n";
  return out;
}

}  // namespace synova
