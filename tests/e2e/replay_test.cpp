// `synova train --replay` from end to end: the page's bytes the same for the same run, nothing
// in it that could ask for anything, frames at the passes the thinning gives holding the
// pictures of the weights train has there (as trace shows them), and the page in headless
// Chromium: without console messages or requests, showing at each slider position that frame's
// pictures as rsvg-convert renders them alone, and playing on. Also the XOR pictures shipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/transfer.hpp"
#include "pictures/decision_regions.hpp"
#include "pictures/error_curve_frames.hpp"
#include "pictures/network_diagram.hpp"
#include "support/e2e.hpp"
#include "support/headless_browser.hpp"
#include "support/network_builder.hpp"
#include "support/program_texts.hpp"
#include "support/rendered_svg.hpp"
#include "support/temp_dir.hpp"
#include "support/xml_tree.hpp"

namespace synova::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path examples = fs::path(__FILE__).parent_path().parent_path().parent_path() / "examples";
const program_args xor_run = {"train", "--layers", "2,3,1", "--seed", "1", "--rate", "1", "--tolerance", "0.1",
                              "--set", "xor.set"};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The page's data block read by Python's JSON parser into files of the directory: the curve's
// pieces, and each frame's pass, curve points, error and pictures.
const char* const unpack_script =
    "import json, sys, os\n"
    "page = open(sys.argv[1], encoding='utf-8').read()\n"
    "opening = '<script type=\"application/json\" id=\"replay-data\">'\n"
    "start = page.index(opening) + len(opening)\n"
    "data = json.loads(page[start:page.index('</script>', start)])\n"
    "out = sys.argv[2]\n"
    "def put(name, text): open(os.path.join(out, name), 'w', encoding='utf-8', newline='').write(text)\n"
    "c = data['curve']\n"
    "put('head', c['head']); put('middle', c['middle']); put('tail', c['tail'])\n"
    "put('points', ''.join(p + '\\n' for p in c['points']))\n"
    "put('frames', ''.join('%d %d %s\\n' % (f['pass'], f['points'], f['error']) for f in data['frames']))\n"
    "for i, f in enumerate(data['frames']):\n"
    "    put('diagram%d.svg' % i, f['diagram']); put('regions%d.svg' % i, f['regions'])\n";

struct unpacked_page {
  curve_pieces curve;
  std::vector<long> passes;
  std::vector<std::size_t> points;
  std::vector<std::string> errors;
  fs::path dir;
  std::string diagram(std::size_t frame) const { return file_bytes(dir / ("diagram" + std::to_string(frame) + ".svg")); }
  std::string regions(std::size_t frame) const { return file_bytes(dir / ("regions" + std::to_string(frame) + ".svg")); }
};

unpacked_page unpack(const temp_dir& dir, const std::string& page) {
  dir.write("unpack.py", unpack_script);
  fs::create_directory(dir.file("frames"));
  const std::string command = "python3 '" + dir.file("unpack.py").string() + "' '" + dir.file(page).string() + "' '" +
                              dir.file("frames").string() + "' > '" + dir.file("unpack.txt").string() + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << file_bytes(dir.file("unpack.txt"));
  unpacked_page u;
  u.dir = dir.file("frames");
  u.curve.head = file_bytes(u.dir / "head");
  u.curve.middle = file_bytes(u.dir / "middle");
  u.curve.tail = file_bytes(u.dir / "tail");
  u.curve.points = lines_of(file_bytes(u.dir / "points"));
  for (const std::string& line : lines_of(file_bytes(u.dir / "frames"))) {
    std::istringstream fields(line);
    long pass = 0;
    std::size_t points = 0;
    std::string error;
    fields >> pass >> points >> error;
    u.passes.push_back(pass);
    u.points.push_back(points);
    u.errors.push_back(error);
  }
  return u;
}

// The weights after pass P as trace shows them, each figure read back as its float.
network_weights weights_after(const temp_dir& dir, long pass) {
  program_args args = xor_run;
  args[0] = "trace";
  args.insert(args.end(), {"--pass", std::to_string(pass), "--pair", "4", "--format", "json"});
  const program_result traced = run_command(args, dir.path(), {}, 60s);
  EXPECT_EQ(traced.exit_status, 0) << traced.errors;
  const std::size_t at = traced.output.find("\"weights\": ");
  network_weights weights{{3, 3, 1}, {{}, {}}};
  std::string numbers = traced.output.substr(at + 11);
  std::replace_if(numbers.begin(), numbers.end(), [](char c) { return c == '[' || c == ']' || c == ',' || c == '}'; }, ' ');
  std::istringstream in(numbers);
  for (std::size_t i = 0; i < 2; ++i)
    for (std::size_t k = 0; k < (i == 0 ? 9u : 3u); ++k) {
      std::string figure;
      in >> figure;
      weights.W[i].push_back(std::strtof(figure.c_str(), nullptr));
    }
  return weights;
}

class Replay : public ::testing::Test {
 protected:
  Replay() { dir_.write("xor.set", xor_set); }
  program_result run(const program_args& args) { return run_command(args, dir_.path(), {}, 120s); }
  program_result train_with_replay(const std::string& page, std::vector<std::string> more = {}) {
    program_args args = xor_run;
    args.insert(args.end(), {"--replay", page});
    args.insert(args.end(), more.begin(), more.end());
    return run(args);
  }
  temp_dir dir_;
};

TEST_F(Replay, TheSameRunGivesTheSameSelfContainedPage) {
  const program_result first = train_with_replay("a.html");
  ASSERT_EQ(first.exit_status, 0) << first.errors;
  EXPECT_EQ(first.output, "converged in 918 passes, max error 0.099652\n");
  ASSERT_EQ(train_with_replay("b.html", {"--threads", "3"}).exit_status, 0);
  const std::string page = dir_.read("a.html");
  EXPECT_EQ(page, dir_.read("b.html"));
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n"));
  EXPECT_NE(page.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none';"), std::string::npos);
  // Nothing that names another file or address, or could fetch one.
  for (const char* reference : {"src=", "href=", "url(", "@import", "fetch(", "XMLHttpRequest", "WebSocket",
                                "EventSource", "sendBeacon", "import(", "http:", "https:", "file:", "data:"}) {
    SCOPED_TRACE(reference);
    std::size_t at = page.find(reference);
    // The one address of the pictures is their namespace's name, which no viewer fetches.
    while (at != std::string::npos && page.compare(at, 26, "http://www.w3.org/2000/svg") == 0)
      at = page.find(reference, at + 1);
    EXPECT_EQ(at, std::string::npos) << page.substr(at == std::string::npos ? 0 : at, 60);
  }
}

// '-' is standard output, as for --save and --log: the same page there, the outcome line on
// standard error, and no file made.
TEST_F(Replay, APageOnStandardOutputIsThePageOfAFile) {
  ASSERT_EQ(train_with_replay("run.html").exit_status, 0);
  const program_result shown = train_with_replay("-");
  EXPECT_EQ(shown.exit_status, 0) << shown.errors;
  EXPECT_EQ(shown.errors, "converged in 918 passes, max error 0.099652\n");
  EXPECT_EQ(shown.output, dir_.read("run.html"));
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"run.html", "xor.set"}));
  const program_result both = train_with_replay("-", {"--log", "-"});
  EXPECT_EQ(both.exit_status, 2);
  EXPECT_EQ(both.errors, "synova: --replay and --log name the same file, standard output\n");
}

// Frame 0 before training, then every pass up to 50, then each the first at least 1.025 times
// the one before, and the last pass; the curve's last point shown is the frame's pass.
TEST_F(Replay, FramesComeAtTheThinnedPassesWithTheWeightsTrainHasThere) {
  ASSERT_EQ(train_with_replay("run.html").exit_status, 0);
  const unpacked_page page = unpack(dir_, "run.html");
  std::vector<long> expected = {0};
  for (long pass = 1; pass < 918;) {
    expected.push_back(pass);
    pass = pass < 50 ? pass + 1 : std::max(pass + 1, static_cast<long>(std::ceil(static_cast<double>(pass) * 1.025)));
  }
  expected.push_back(918);
  EXPECT_EQ(page.passes, expected);
  ASSERT_EQ(page.points.size(), expected.size());
  // Every pass of the run is on the curve (the log's thinning keeps every one up to 1000).
  EXPECT_EQ(page.curve.points.size(), 918u);
  for (std::size_t f = 1; f < expected.size(); ++f) {
    SCOPED_TRACE("frame " + std::to_string(f));
    ASSERT_EQ(page.points[f], static_cast<std::size_t>(expected[f]));
    // The logarithmic pass axis runs from 1 to 1000 over 440 pixels from x = 64.5.
    const double x = std::stod(page.curve.points[page.points[f] - 1]);
    EXPECT_NEAR(x, 64.5 + std::log10(static_cast<double>(expected[f])) / 3.0 * 440.0, 0.051);
  }
  EXPECT_EQ(page.errors.back(), "0.099652");

  scoped_network scratch({3, 3, 1});
  const pair_block set{{0, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0}, 4, {}};
  for (const std::size_t frame : {std::size_t{1}, std::size_t{50}, expected.size() - 1}) {
    SCOPED_TRACE("pass " + std::to_string(expected[frame]));
    const network_weights weights = weights_after(dir_, expected[frame]);
    EXPECT_EQ(page.diagram(frame), network_diagram(weights));
    for (std::size_t i = 0; i < 2; ++i) std::copy(weights.W[i].begin(), weights.W[i].end(), scratch->W[i]->Matrix[0]);
    EXPECT_EQ(page.regions(frame), decision_regions(scratch.get(), &set, {40, 8.0}));
  }
}

// The boxes of a picture's labels, generously: two renderers may draw text in other fonts, so
// pictures are compared outside them.
struct box {
  double left, top, right, bottom;
};
std::vector<box> label_boxes(const std::string& svg) {
  std::string error;
  const std::optional<xml_element> root = parse_xml(svg, error);
  EXPECT_TRUE(root) << error;
  std::vector<box> boxes;
  if (!root) return boxes;
  for (const xml_element* t : root->find_all("text")) {
    const double length = 8.0 * static_cast<double>(t->text.size()) + 6.0;
    const std::string transform = t->attribute("transform");
    if (!transform.empty()) {  // "translate(X,Y) rotate(-90)": text running upwards, centred on Y
      double x = 0, y = 0;
      std::sscanf(transform.c_str(), "translate(%lf,%lf)", &x, &y);
      boxes.push_back({x - 16.0, y - length / 2, x + 6.0, y + length / 2});
      continue;
    }
    const double x = std::stod(t->attribute("x")), y = std::stod(t->attribute("y"));
    const std::string anchor = t->attribute("text-anchor");
    const double start = anchor == "middle" ? x - length / 2 : anchor == "end" ? x - length : x - 3.0;
    boxes.push_back({start, y - 16.0, start + length, y + 6.0});
  }
  return boxes;
}

// How far apart two pictures of the same size are outside the label boxes: the share of those
// pixels differing by more than 64 in some channel.
double differing_share(const image& a, int left, int top, const image& b, const std::vector<box>& labels) {
  long differing = 0, compared = 0;
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x) {
      const bool in_label = std::any_of(labels.begin(), labels.end(), [&](const box& l) {
        return x + 1 >= l.left && x <= l.right && y + 1 >= l.top && y <= l.bottom;
      });
      if (in_label) continue;
      ++compared;
      const rgb& p = a.at(left + x, top + y);
      const rgb& q = b.at(x, y);
      if (std::abs(p.r - q.r) > 64 || std::abs(p.g - q.g) > 64 || std::abs(p.b - q.b) > 64) ++differing;
    }
  return static_cast<double>(differing) / static_cast<double>(compared);
}

struct placed {
  int left, top, width, height;
};

placed place_of(const std::string& page, const std::string& id) {
  const std::string opening = "<div id=\"" + id + "\" style=\"";
  const std::size_t at = page.find(opening);
  placed p{};
  EXPECT_NE(at, std::string::npos) << id;
  if (at == std::string::npos) return p;
  EXPECT_EQ(std::sscanf(page.c_str() + at + opening.size(), "position:absolute;left:%dpx;top:%dpx;width:%dpx;height:%dpx",
                        &p.left, &p.top, &p.width, &p.height),
            4)
      << id;
  return p;
}

TEST_F(Replay, TheBrowserShowsEachFramesPicturesWithoutErrorsOrRequests) {
  ASSERT_EQ(train_with_replay("run.html").exit_status, 0);
  const std::string page = dir_.read("run.html");
  const unpacked_page frames = unpack(dir_, "run.html");
  const std::size_t last = frames.passes.size() - 1;

  // The watch is real: a page that logs an error and asks for an image is seen doing both.
  dir_.write("bad.html", "<!DOCTYPE html><html><body><img src=\"http://example.invalid/a.png\">"
                         "<script>console.error('seen');</script></body></html>");
  const page_visit bad = visit_page(dir_.file("bad.html"), "");
  ASSERT_TRUE(bad.ran);
  EXPECT_EQ(bad.requests, (std::vector<std::string>{"http://example.invalid/a.png"}));
  EXPECT_EQ(bad.console.size(), 1u);

  for (const std::size_t frame : {std::size_t{0}, std::size_t{12}, last}) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    const page_visit visit = visit_page(dir_.file("run.html"), "frame=" + std::to_string(frame));
    ASSERT_TRUE(visit.ran);
    EXPECT_EQ(visit.console, std::vector<std::string>{});
    EXPECT_EQ(visit.requests, std::vector<std::string>{});
    EXPECT_NE(visit.dom.find("data-frame=\"" + std::to_string(frame) + "\""), std::string::npos);
    EXPECT_EQ(visit.dom.find("data-violations=\""), std::string::npos);
  }

  // Two slider positions, each picture held to its frame's picture rendered alone, and apart
  // from the other frame's.
  const placed curve = place_of(page, "curve"), diagram = place_of(page, "diagram"), regions = place_of(page, "regions");
  const int width = std::max(diagram.left + diagram.width, regions.left + regions.width) + 8;
  const int height = std::max(diagram.top + diagram.height, regions.top + regions.height) + 8;
  const std::size_t shown[2] = {12, last};
  std::vector<image> alone[2];
  std::vector<std::vector<box>> labels[2];
  for (int s = 0; s < 2; ++s) {
    const std::size_t f = shown[s];
    const std::string pictures[3] = {curve_frame(frames.curve, frames.points[f]), frames.diagram(f), frames.regions(f)};
    for (const std::string& svg : pictures) {
      dir_.write("alone.svg", svg);
      std::optional<image> picture = render_svg(dir_.file("alone.svg"));
      ASSERT_TRUE(picture);
      alone[s].push_back(*picture);
      labels[s].push_back(label_boxes(svg));
    }
  }
  for (int s = 0; s < 2; ++s) {
    SCOPED_TRACE("slider at frame " + std::to_string(shown[s]));
    const std::optional<image> shot = screenshot_page(dir_.file("run.html"), "frame=" + std::to_string(shown[s]), width, height);
    ASSERT_TRUE(shot);
    ASSERT_GE(shot->width, width);
    ASSERT_GE(shot->height, height);
    const placed places[3] = {curve, diagram, regions};
    const char* names[3] = {"curve", "diagram", "regions"};
    for (int p = 0; p < 3; ++p) {
      SCOPED_TRACE(names[p]);
      ASSERT_EQ(alone[s][static_cast<std::size_t>(p)].width, places[p].width);
      ASSERT_EQ(alone[s][static_cast<std::size_t>(p)].height, places[p].height);
      const std::size_t q = static_cast<std::size_t>(p);
      const double same = differing_share(*shot, places[p].left, places[p].top, alone[s][q], labels[s][q]);
      const double other = differing_share(*shot, places[p].left, places[p].top, alone[1 - s][q], labels[1 - s][q]);
      // Here the renderers agree to the pixel outside the labels; the frames differ by the curve's
      // new stretch (about 1% of its picture), the weights' lines (3%), the regions (half).
      EXPECT_LT(same, 0.002);
      EXPECT_GT(other, 0.004);
    }
  }

  // Play runs on from the frame asked for and stops at the last.
  const page_visit played = visit_page(dir_.file("run.html"), "frame=100&play", 60s);
  ASSERT_TRUE(played.ran);
  EXPECT_NE(played.dom.find("data-frame=\"" + std::to_string(last) + "\""), std::string::npos);
  EXPECT_NE(played.dom.find(">Play</button>"), std::string::npos);
  EXPECT_EQ(played.console, std::vector<std::string>{});
}

TEST_F(Replay, APageThatCannotBeWrittenIsAnErrorBeforeTraining) {
  fs::create_directory(dir_.file("pages"));
  const program_result result = train_with_replay("pages");
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.errors, "synova: pages: cannot write the replay page: Is a directory\n");
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"pages", "xor.set"}));
}

// The pictures of examples/xor, made as the guide makes them: the same bytes as shipped.
TEST_F(Replay, TheXorPicturesAreTheShippedOnes) {
  fs::copy_file(examples / "xor" / "xor.wts", dir_.file("xor.wts"));
  const program_args commands[] = {
      {"draw", "--layers", "2,3,1", "--seed", "1", "--set", "xor.set", "-o", "xor-before.svg"},
      {"draw", "xor.wts", "--set", "xor.set", "-o", "xor-after.svg"},
      {"draw", "--regions", "xor.wts", "--set", "xor.set", "-o", "xor-regions.svg"},
      {"train", "--layers", "2,3,1", "--seed", "1", "--rate", "1", "--tolerance", "0.1", "--set", "xor.set", "--replay",
       "xor.html"},
  };
  for (const program_args& args : commands) {
    const program_result result = run(args);
    EXPECT_EQ(result.exit_status, 0) << args.back() << ": " << result.errors;
  }
  for (const char* name : {"xor-before.svg", "xor-after.svg", "xor-regions.svg", "xor.html"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(dir_.read(name) == file_bytes(examples / "xor" / name)) << "the shipped file differs from what the program makes";
  }
}

}  // namespace
}  // namespace synova::test
