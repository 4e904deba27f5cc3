// One training run, entered by T at the main menu.
#pragma once

namespace synova {

struct training_state {
  long cycle = 0;                // completed passes of the current run
  float LastCycleMAXERR = 0.0f;  // MAXERR of the last completed pass
};
extern training_state training;

void train_network();

}  // namespace synova
