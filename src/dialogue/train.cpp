// One training run: the architecture menu, the training set, then online back-propagation
// pass after pass until a pass needs no update, with the training menu behind any key.
#include "dialogue/train.hpp"

#include <algorithm>
#include <cmath>

#include "console/console.hpp"
#include "console/fatal.hpp"
#include "console/number_input.hpp"
#include "dialogue/architecture_dialogue.hpp"
#include "dialogue/dialogue_log.hpp"
#include "dialogue/key_poll.hpp"
#include "dialogue/manual_creation.hpp"
#include "dialogue/training_set.hpp"
#include "engine/memory_shortage.hpp"
#include "engine/network.hpp"
#include "engine/trainer.hpp"
#include "training/pass_loop.hpp"

namespace synova {

training_state training;

namespace {

// Menu letters are alike in either case; keys beyond one byte are no letter.
int lower(int key) { return key >= 'A' && key <= 'Z' ? key - 'A' + 'a' : key; }

// Gives the training set block back on every way out of the run that returns.
struct training_set_holder {
  training_set_holder() = default;
  ~training_set_holder() { release_training_set(); }
  training_set_holder(const training_set_holder&) = delete;
  training_set_holder& operator=(const training_set_holder&) = delete;
};

// The architecture menu: true once a network and its learning parameters are set, false
// for Q.
bool choose_network() {
  print("\n");
  print("\n       (M)anually create architecture");
  print("\n       (R)ead architecture/weights from external file");
  print("\n       (Q)uit to main menu");
  if (net.N != 0) print("\n       (U)se current architecture/weights");
  print("\n");
  for (;;) {
    switch (lower(console().read_key())) {
      case 'm':
        if (net.N != 0) remove_network();
        manually_create_architecture();
        return true;
      case 'r':
        read_architecture();
        read_beta_epsilon();
        return true;
      case 'u':
        if (net.N == 0) break;
        read_beta_epsilon();
        return true;
      case 'q':
        return false;
      default:
        break;
    }
    print("\nValid options are M,R,Q,U.  Please reenter.");
  }
}

void print_training_menu() {
  print("\n\n****** Network is currently training ******");
  print("\nB change learning rate");
  print("\nE change error tolerance");
  print("\nW save weights to file");
  print("\nQ abort and exit");
  print("\nA abort to main menu");
  print("\nAny other key gives status of network");
  print("\n\n*******************************************");
}

// The training menu for a key pressed while training ran: true to go on training where it
// stopped, false to go back to the main menu.
bool serve_training_key(int key) {
  for (;;) {
    switch (lower(key)) {
      case 'b':
        print("\nOld ß = %f   New ß = ", static_cast<double>(net.beta));
        readreal(&net.beta);
        return true;
      case 'e':
        // Taken as typed: a negative tolerance keeps every pair learning until a key stops it.
        print("\nOld ε = %f   New ε = ", static_cast<double>(net.epsilon));
        readreal(&net.epsilon);
        return true;
      case 'w':
        save_weights();
        return false;
      case 'q':
        quit_program();
      case 'a':
        return false;
      default:
        print("\nLastCycleMAXERR=%f cycle=%ld ß=%f ε=%f", static_cast<double>(training.LastCycleMAXERR), training.cycle,
              static_cast<double>(net.beta), static_cast<double>(net.epsilon));
        print("\nContinue?");
        if (lower(console().read_key()) != 'n') return true;
        print("Option?");
        key = console().read_key();
        break;
    }
  }
}

// The convergence dialogue: true to train on with a new tolerance, false to go back to the
// main menu.
bool continue_after_convergence() {
  print("\n***** Training Completed in %ld cycles *****", training.cycle);
  save_weights();
  print("\nContinue training?");
  const int c = console().read_key();
  if (c != 'y' && c != 'Y') return false;
  print("Old tolerance = %f   New tolerance »", static_cast<double>(net.epsilon));
  readreal(&net.epsilon);
  net.epsilon = std::fabs(net.epsilon);
  return true;
}

}  // namespace

void train_network() {
  if (!choose_network()) return;
  load_trainingSET();
  const training_set_holder block;

  pass_loop passes(net, training_set.tset1, training_set.obs);
  training.cycle = 0;
  training.LastCycleMAXERR = 0.0f;
  key_poll keyboard;
  // The set's cursor is the next pair the loop presents, whenever a key can stop it and after.
  const auto follow_cursor = [&passes] {
    training_set.tset2 = training_set.tset1 + (passes.cursor() - training_set.tset1);
  };

  for (;;) {
    // Keys first: one typed as soon as the menu shows is neither echoed nor held for Enter.
    console().training_mode(true);
    print_training_menu();
    console().flush();
    keyboard.restart();
    // A fault in a pair or in a pass ends the program with its report before anything more is
    // shown.
    stop_on_fault([&] {
      {
        // The trainer gives the weights back to the network when it ends, before anything
        // below reads or saves them. Convergence comes before a waiting key, which is left for
        // the convergence dialogue.
        trainer pairs = holding("this network's weights for training", [] { return trainer(net); });
        passes.run(
            pairs,
            [&] {
              follow_cursor();
              return keyboard.key_pressed();
            },
            [&passes] {
              training.cycle = passes.cycle();
              training.LastCycleMAXERR = passes.LastCycleMAXERR();
              check_float_faults();
              log_dialogue_pass(passes.cycle(), passes.last_pass());
            });
      }
      check_float_faults();
    });
    follow_cursor();
    end_dialogue_stretch();
    console().training_mode(false);

    if (passes.converged()) {
      if (!continue_after_convergence()) return;
      // cycle and MAXERR carry on into the next pass.
      passes.go_on();
    } else if (!serve_training_key(console().read_key())) {
      return;
    }
  }
}

}  // namespace synova
