// What the fault tests share: the program's menu texts they wait for, and a directory of the
// XOR files in which a save or a propagation is driven to a name that the program must refuse.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/dialogue_scripts.hpp"
#include "support/e2e.hpp"
#include "support/program_texts.hpp"
#include "support/temp_dir.hpp"

namespace synova::test {

using names = std::vector<std::string>;

inline const std::string main_menu = "\n(Q)uit\n";
inline const std::string whole_main_menu = "\n\n(T)rain Neural Network\n(P)ropagate observations" + main_menu;
inline const std::string architecture_menu_end = "\n       (Q)uit to main menu";
inline const std::string menu_bottom = "\n\n*******************************************";
inline const std::string set_prompt = "\nTraining Set»";
inline const std::string count_prompt = "Number of observations in training set»";

inline constexpr const char* xor_observations = "0 0\n0 1\n1 0\n1 1\n";

// What the directory holds as laid, and must hold again after every refused save.
inline const names fixture_names = {"dir", "endless.set", "xor.obs", "xor.set", "xor.wts"};

class Faults : public ::testing::Test {
 protected:
  Faults() {
    dir_.write("xor.wts", xor_weights_file);
    dir_.write("xor.set", xor_set);
    dir_.write("endless.set", endless_set);
    dir_.write("xor.obs", xor_observations);
    std::filesystem::create_directory(dir_.file("dir"));
  }

  // From the main menu into a training run on the XOR weights that goes on until a key.
  static void start_endless_training(program_session& s, bool terminal = false) {
    test::start_endless_training(s, "xor.wts", terminal);
  }

  // The XOR weights trained a moment, then W and the name: the program must say `said` and
  // ask for another name, and an empty one leads back to the main menu.
  void save_weights_as(const std::string& name, const std::string& said) {
    using namespace std::chrono_literals;
    pipe_session s(dir_.path());
    start_endless_training(s);
    s.collect_for(20ms);
    ASSERT_TRUE(s.send("W"));
    ASSERT_TRUE(s.expect(save_prompt));
    ASSERT_TRUE(s.send(name + "\n\n"));
    ASSERT_TRUE(s.expect(said + whole_main_menu));
    EXPECT_EQ(s.transcript().size(), s.transcript().find(save_prompt) + save_prompt.size() + said.size() +
                                         whole_main_menu.size());
    ASSERT_TRUE(s.send("Q"));
    EXPECT_EQ(s.wait_exit().exit_status, 255);
  }

  // A propagation of the observations into the named results file: the program must say `said`
  // and go back to the main menu, after another name (/dev/null) where `said` asks for one.
  void propagate_into(const std::string& name, const std::string& said, const std::string& observations = "xor.obs") {
    pipe_session s(dir_.path());
    ASSERT_TRUE(s.expect(main_menu));
    ASSERT_TRUE(s.send("Pxor.wts\n" + observations + "\n"));
    ASSERT_TRUE(s.expect(results_prompt));
    const bool asks_again = said.find("Reenter") != std::string::npos;
    ASSERT_TRUE(s.send(name + (asks_again ? "\n/dev/null\n" : "\n")));
    ASSERT_TRUE(s.expect(said + whole_main_menu));
    EXPECT_EQ(s.transcript().size(),
              s.transcript().find(results_prompt) + results_prompt.size() + said.size() + whole_main_menu.size());
    ASSERT_TRUE(s.send("Q"));
    EXPECT_EQ(s.wait_exit().exit_status, 255);
  }

  temp_dir dir_;
};

}  // namespace synova::test
