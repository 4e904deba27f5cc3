// Chromium is run once per visit, with a fresh profile, every background service it can do
// without turned off, and every host name resolving to nowhere, so that nothing leaves the
// machine whatever a page asks for. Its own background requests are told from the page's by
// the page's file:// network isolation key in the network log.
#include "support/headless_browser.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/temp_dir.hpp"

namespace synova::test {

namespace {

namespace fs = std::filesystem;

const char* const browser = "/usr/bin/chromium";

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a command line (its redirections included); false, with the test failed and what it
// said in `log` shown, unless it ends with status 0.
bool run_shell(const std::string& command, const fs::path& log, const char* what) {
  const int status = std::system(command.c_str());
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  ADD_FAILURE() << what << " failed (status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1)
                << "): " << read_all(log).substr(0, 4000);
  return false;
}

bool browser_present() {
  if (::access(browser, X_OK) == 0) return true;
  ADD_FAILURE() << "headless Chromium is needed for this test and " << browser
                << " is missing: install the Debian package chromium (the CI script installs it)";
  return false;
}

// The browser's command line up to the page; --no-sandbox only where its sandbox cannot run,
// as root.
std::string browser_command(const temp_dir& profile) {
  std::string command = std::string("timeout 120 ") + browser +
                        " --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking"
                        " --disable-component-update --disable-sync --disable-default-apps --disable-extensions"
                        " --hide-scrollbars --force-device-scale-factor=1 --host-resolver-rules='MAP * ~NOTFOUND'"
                        " --user-data-dir=" +
                        quoted(profile.path().string());
  if (::geteuid() == 0) command += " --no-sandbox";
  return command;
}

std::string url_of(const fs::path& page, const std::string& fragment) {
  return "file://" + fs::absolute(page).string() + (fragment.empty() ? "" : "#" + fragment);
}

// The network log's requests whose network isolation key is the file's: the page's own.
const char* const page_requests_script =
    "import json, sys\n"
    "log = json.load(open(sys.argv[1]))\n"
    "start = log['constants']['logEventTypes']['URL_REQUEST_START_JOB']\n"
    "for e in log['events']:\n"
    "    p = e.get('params', {})\n"
    "    if e['type'] == start and p.get('network_isolation_key', '').startswith('file:'): print(p.get('url'))\n";

}  // namespace

page_visit visit_page(const fs::path& page, const std::string& fragment, std::chrono::milliseconds virtual_time) {
  page_visit visit;
  if (!browser_present()) return visit;
  temp_dir profile;
  std::string command = browser_command(profile) + " --enable-logging=stderr --v=0 --log-net-log=" +
                        quoted(profile.file("net.json").string()) + " --dump-dom";
  if (virtual_time.count() > 0) command.append(" --virtual-time-budget=").append(std::to_string(virtual_time.count()));
  command.append(" ").append(quoted(url_of(page, fragment)));
  command.append(" > ").append(quoted(profile.file("dom.html").string()));
  command.append(" 2> ").append(quoted(profile.file("log.txt").string()));
  if (!run_shell(command, profile.file("log.txt"), "chromium --dump-dom")) return visit;
  visit.dom = read_all(profile.file("dom.html"));
  std::istringstream log(read_all(profile.file("log.txt")));
  for (std::string line; std::getline(log, line);)
    if (line.find(":CONSOLE") != std::string::npos) visit.console.push_back(line);
  profile.write("requests.py", page_requests_script);
  if (!run_shell("python3 " + quoted(profile.file("requests.py").string()) + " " +
                     quoted(profile.file("net.json").string()) + " > " + quoted(profile.file("requests.txt").string()) +
                     " 2>&1",
                 profile.file("requests.txt"), "reading the network log"))
    return visit;
  std::istringstream requests(read_all(profile.file("requests.txt")));
  for (std::string line; std::getline(requests, line);) visit.requests.push_back(line);
  visit.ran = true;
  return visit;
}

std::optional<image> screenshot_page(const fs::path& page, const std::string& fragment, int width, int height) {
  if (!browser_present()) return std::nullopt;
  temp_dir profile;
  const fs::path png = profile.file("shot.png");
  const std::string command = browser_command(profile) + " --window-size=" + std::to_string(width) + "," +
                              std::to_string(height) + " --screenshot=" + quoted(png.string()) + " " +
                              quoted(url_of(page, fragment)) + " > " + quoted(profile.file("log.txt").string()) +
                              " 2>&1";
  if (!run_shell(command, profile.file("log.txt"), "chromium --screenshot")) return std::nullopt;
  std::string error;
  std::optional<image> shot = decode_png(read_all(png), error);
  if (!shot) ADD_FAILURE() << "the screenshot: " << error;
  return shot;
}

}  // namespace synova::test
