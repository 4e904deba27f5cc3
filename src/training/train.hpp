// One training run, entered by T at the main menu.
#pragma once

namespace synova {

void train_network();

}  // namespace synova
