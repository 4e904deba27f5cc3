// The shared dialogue scripts, typed as a user would type them.
#include "support/dialogue_scripts.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/open_files.hpp"
#include "support/program_texts.hpp"

namespace synova::test {

namespace {

const std::string main_menu_end = "\n(Q)uit\n";
const std::string training_set_prompt = "\nTraining Set\xC2\xBB";
const std::string training_menu_bottom = "\n\n*******************************************";

}  // namespace

void start_endless_training(program_session& s, const std::string& net, bool terminal) {
  const std::string enter = terminal ? "\r" : "\n";
  // Texts waited for follow the same choice as the line end, so one script serves both kinds of
  // session.
  auto shown = [terminal](const std::string& text) { return terminal ? on_terminal(text) : text; };
  ASSERT_TRUE(s.expect(shown(main_menu_end)));
  ASSERT_TRUE(s.send("TR"));
  ASSERT_TRUE(s.expect(shown(read_prompt)));
  ASSERT_TRUE(s.send(net + enter + enter + "0" + enter));
  ASSERT_TRUE(s.expect(shown(training_set_prompt)));
  ASSERT_TRUE(s.send("endless.set" + enter + "4" + enter));
  // Once the menu's last line has come, the caller can send menu keys. A failed ASSERT leaves this
  // function only; the caller runs on.
  ASSERT_TRUE(s.expect(shown(training_menu_bottom)));
}

void save_new_network(program_session& s, int width, const std::string& name, std::chrono::milliseconds timeout) {
  const std::string hidden = std::to_string(width) + "\n";
  // Width 100 sends 4 layers of 2, 100, 100 and 1, then seed 1, rate 1 and tolerance 0.
  ASSERT_TRUE(s.send("TM4\n2\n" + hidden + hidden + "1\n1\n1\n0\n"));
  ASSERT_TRUE(s.expect(training_set_prompt, timeout));
  ASSERT_TRUE(s.send("endless.set\n4\n"));
  ASSERT_TRUE(s.expect(training_menu_bottom, timeout));
  ASSERT_TRUE(s.send("W"));
  ASSERT_TRUE(s.expect(save_prompt, timeout));
  // Returns without waiting for the save to end, so that save_seen_in_progress can look for it
  // right after.
  ASSERT_TRUE(s.send(name + "\n"));
}

bool save_seen_in_progress(program_session& s, const std::filesystem::path& dir) {
  using namespace std::chrono_literals;
  // 40000 sleeps of 250 microseconds make ten seconds; the time of the checks comes on top.
  for (int wait = 0; wait < 40000 && !s.ended(); ++wait) {
    if (writing_in(s.pid(), dir)) return true;
    std::this_thread::sleep_for(250us);
  }
  return false;
}

}  // namespace synova::test
