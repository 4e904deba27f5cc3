// What the command line's end-to-end tests share: a directory of the XOR files and the
// difference network, the built program run there, and a training run that a signal ends.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string_view>
#include <thread>

#include "support/e2e.hpp"
#include "support/program_texts.hpp"
#include "support/temp_dir.hpp"

namespace synova::test {

class CommandLine : public ::testing::Test {
 protected:
  CommandLine() {
    dir_.write("xor.set", xor_set);
    dir_.write("xor.wts", xor_weights_file);
    dir_.write("endless.set", endless_set);
    dir_.write("net.wts", difference_net);
  }
  program_result run(const program_args& args, std::string_view input = {}) {
    return run_command(args, dir_.path(), input, std::chrono::seconds{60});
  }
  // Training of XOR on the endless set, saving to `save`, ended by a signal sent after `after`.
  program_result training_ended_by(int signal_number, const char* save, std::chrono::milliseconds after) {
    pipe_session s(dir_.path(), {},
                   {"train", "--net", "xor.wts", "--tolerance", "0", "--set", "endless.set", "--save", save});
    std::this_thread::sleep_for(after);
    s.send_signal(signal_number);
    return s.wait_exit();
  }
  temp_dir dir_;
};

}  // namespace synova::test
